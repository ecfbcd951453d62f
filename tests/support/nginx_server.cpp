/*
 * Runs a real nginx over TLS on a loopback port, with its configuration, logs and temporary files
 * under a private prefix. The constructor writes the configuration, either around a given server
 * block with its addresses and paths swapped or around a generated one, and then starts the
 * process. Start returns only once the port accepts connections, so a constructed server is ready
 * for requests. Start and Stop share pid_, which is positive only while there is a child to signal
 * and reap; Restart runs both on the same port and configuration.
 */
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace talmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only the TCP handshake is tried, with no TLS or HTTP request.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// `text` with the first line whose first word is `directive` replaced by `replacement`, and any
// later ones dropped; a file without the directive is not the one expected.
std::string ReplaceDirective(const std::string& text, const std::string& directive,
                             const std::string& replacement) {
  std::istringstream in(text);
  std::ostringstream out;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t");
    // The space after the name is part of the match, so "ssl_certificate" does not also hit
    // "ssl_certificate_key". With root and "/tmp/x", the line "  root /srv;" becomes "  root
    // /tmp/x;", its indentation kept.
    if (start != std::string::npos &&
        line.compare(start, directive.size() + 1, directive + " ") == 0) {
      if (!found) out << line.substr(0, start) << directive << " " << replacement << ";\n";
      found = true;
      continue;
    }
    out << line << "\n";
  }
  if (!found) throw std::runtime_error("the server block has no " + directive + " directive");
  return out.str();
}

}  // namespace

// Returns the first candidate that this user may execute, or an empty string, which Start turns
// into an exception.
std::string NginxBinary() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

NginxServer::NginxServer(Options options, const TestServer::Tls& tls)
    : options_(std::move(options)), tls_(tls) {
  // The chosen port is stored back into the options, so url() and every later Restart use the same
  // one.
  if (options_.port == 0) options_.port = FreeLoopbackPort();
  fs::create_directories(prefix_ / "scratch");
  fs::create_directories(prefix_ / "temp");
  const std::string p = prefix_.path();
  std::ostringstream conf;
  // A root master would hand the workers to "nobody", who cannot read the test's private files.
  if (::geteuid() == 0) conf << "user root;\n";
  conf << "worker_processes 1;\n"
       << "pid " << p << "/nginx.pid;\n"
       << "error_log " << p << "/error.log warn;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  types { application/json json; application/zip zip; }\n"
       << "  default_type application/octet-stream;\n"
       << "  log_format probe '$server_protocol $status $request_uri range=$http_range "
          "gzip=$gzip_ratio';\n"
       << "  access_log " << p << "/access.log probe;\n";
  // Packaged builds may default to system directories that an ordinary user cannot write, so each
  // temp path is moved under the prefix.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf << "  " << temp << "_temp_path " << p << "/temp/" << temp << ";\n";
  }
  conf << "  sendfile on;\n";
  if (!options_.server_file.empty()) {
    std::string server = platform::ReadFile(options_.server_file).value();
    // The first listen line becomes the loopback port and further ones are dropped, so the block
    // does not also claim the ports it was written for.
    server = ReplaceDirective(
        server, "listen",
        "127.0.0.1:" + std::to_string(options_.port) + " ssl" + (options_.http2 ? " http2" : ""));
    server = ReplaceDirective(server, "ssl_certificate", tls_.certificate);
    server = ReplaceDirective(server, "ssl_certificate_key", tls_.key);
    server = ReplaceDirective(server, "root", options_.root);
    // The server block closes itself; the brace added here closes http.
    conf << options_.http_extra << "\n" << server << "}\n";
  } else {
    // A minimum length of 1 lets even tiny JSON replies be compressed. These gzip lines belong to
    // the generated block alone; a given server file gets just http_extra.
    conf << "  gzip on;\n  gzip_vary on;\n  gzip_min_length 1;\n  gzip_types application/json;\n"
         << options_.http_extra << "\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << options_.port << " ssl" << (options_.http2 ? " http2" : "")
         << ";\n"
         << "    ssl_certificate " << tls_.certificate << ";\n"
         << "    ssl_certificate_key " << tls_.key << ";\n";
    if (!options_.root.empty()) conf << "    root " << options_.root << ";\n";
    conf << (options_.locations.empty() ? "    location / { }\n" : options_.locations)
         << "  }\n}\n";
  }
  std::string text = conf.str();
  // Each pass replaces one 9-character token, wherever it came from: the extra text, the locations
  // or the server file. The loop ends when none is left, so the scratch path must not contain the
  // token itself.
  for (size_t at; (at = text.find("@SCRATCH@")) != std::string::npos;)
    text.replace(at, 9, scratch());
  WriteFile(prefix_ / "nginx.conf", text);
  Start();
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::url() const {
  return "https://127.0.0.1:" + std::to_string(options_.port);
}

// The process must be gone before its scratch directory is emptied, and the directory must exist
// again before the new one starts. The logs are not removed, so AccessLog still returns lines from
// before the restart.
void NginxServer::Restart() {
  Stop();
  fs::remove_all(scratch());
  fs::create_directories(scratch());
  Start();
}

std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::ifstream in(prefix_ / "access.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The destructor does not run when the constructor throws, so each failure here must leave no
// child behind and pid_ at -1.
void NginxServer::Start() {
  const std::string binary = NginxBinary();
  if (binary.empty()) throw std::runtime_error("nginx is not installed");
  const std::string output = prefix_ / "output.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  // Standard error joins standard output in the one file, which the message for a failed start
  // quotes.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that the workers can be reached even if the master dies first.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::string prefix = prefix_.path() + "/";
  const std::string error_log = prefix_ / "error.log";
  // "daemon off;" keeps the master as our direct child; otherwise it would fork away and pid_
  // would name a process that had already exited. The -e option gives the error log for messages
  // written before the configuration is read.
  std::vector<std::string> args{binary, "-p",      prefix, "-c",         prefix_ / "nginx.conf",
                                "-e",   error_log, "-g",   "daemon off;"};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int spawned = ::posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, and pid_ cannot be relied on after a failure.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start nginx");
  }
  // Up to 500 tries with 20 ms between them, about 10 seconds.
  for (int i = 0; i < 500; ++i) {
    if (Accepts(options_.port)) return;
    int status = 0;
    // An early exit, as after a configuration error, is reported at once with nginx's own output.
    // The child is reaped by this call, so pid_ is cleared to keep Stop from signalling a number
    // the system may reuse.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("nginx did not start: " + platform::ReadFile(output).value_or("") +
                               platform::ReadFile(error_log).value_or(""));
    }
    std::this_thread::sleep_for(20ms);
  }
  Stop();
  throw std::runtime_error("nginx never accepted connections on port " +
                           std::to_string(options_.port));
}

void NginxServer::Stop() {
  // Makes a second call harmless, such as the destructor's after a Restart that failed.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);  // fast shutdown: the master ends its workers and waits for them
  int status = 0;
  bool reaped = false;
  // Polled without blocking, so that a master that ignores SIGTERM holds the test for about 10
  // seconds at most before the group is killed.
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!reaped) std::this_thread::sleep_for(20ms);
  }
  if (!reaped) {
    // The group is ours alone: the master and the workers it failed to end.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace talmora::testing
