// The HTTP client's test servers in a process of their own, for a test program that cannot hold
// them: the windows-amd64 tests run under Wine, where cpp-httplib has neither a build nor TLS, and
// Wine starts this Linux program as their child. Three servers on loopback: plain HTTP, HTTPS
// under a fresh authority the test trusts, and HTTPS under another it never sees. Each serves
// "/file.txt", "/small.json" and the misbehaving routes below. Writes its addresses and the
// trusted authority to FILE (whole, by a rename), then serves until FILE is removed (Wine hands a
// Unix child none of its pipes, so a file is the way to talk):
//   http_peer FILE  ->  FILE: "http://127.0.0.1:P https://localhost:Q https://localhost:R\n"
//                             and the authority's PEM
// RSA keys, because Wine's chain checks cannot verify ECDSA signatures; "localhost", because
// Wine matches no IP address in a certificate.
#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "support/temp_dir.h"
#include "support/test_server.h"

namespace talmora::testing {
namespace {

int64_t Number(const httplib::Request& req, const char* name) {
  const std::string text = req.get_param_value(name);
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void Serve(TestServer& server, const std::string& url) {
  // The request's compression and range headers, as the server saw them ("-" when absent).
  server.Override("/echo", [](const httplib::Request& req, httplib::Response& res) {
    auto header = [&](const char* name) {
      return req.has_header(name) ? req.get_header_value(name) : std::string("-");
    };
    res.set_content("accept-encoding=" + header("Accept-Encoding") + " range=" + header("Range"),
                    "text/plain");
  });
  // "late", after `ms` milliseconds without a word.
  server.Override("/slow", [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Number(req, "ms")));
    res.set_content("late", "text/plain");
  });
  // A body of `total` bytes: `head` at once, then `step` every `pause_ms`.
  server.Override("/trickle", [](const httplib::Request& req, httplib::Response& res) {
    const auto total = static_cast<size_t>(Number(req, "total"));
    const auto head = static_cast<size_t>(Number(req, "head"));
    const auto step = static_cast<size_t>(Number(req, "step"));
    const auto pause = std::chrono::milliseconds(Number(req, "pause_ms"));
    res.set_content_provider(total, "application/octet-stream",
                             [=](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= head) std::this_thread::sleep_for(pause);
                               size_t count = std::min(total - offset, offset < head ? head : step);
                               std::string block(count, 'x');
                               return sink.write(block.data(), block.size());
                             });
  });
  // To all of what follows "?to=", percent-decoded: the target's own query stays whole.
  server.Override("/redirect", [](const httplib::Request& req, httplib::Response& res) {
    const size_t to = req.target.find("?to=");
    if (to != std::string::npos) {
      res.set_redirect(httplib::detail::decode_url(req.target.substr(to + 4), false));
    }
  });
  // `left` more redirects before the file.
  server.Override("/hop", [](const httplib::Request& req, httplib::Response& res) {
    const int64_t left = Number(req, "left");
    res.set_redirect(left <= 1 ? "/file.txt" : "/hop?left=" + std::to_string(left - 1));
  });
  // A redirect whose body never ends.
  server.Override("/moved", [url](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", url + "/file.txt");
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      std::string block(64 * 1024, 'x');
      return offset < (size_t{1} << 30) && sink.write(block.data(), block.size());
    });
  });
  server.Override("/status", [](const httplib::Request& req, httplib::Response& res) {
    res.status = static_cast<int>(Number(req, "code"));
  });
}

}  // namespace
}  // namespace talmora::testing

int main(int argc, char** argv) {
  using namespace talmora::testing;
  if (argc != 2) return 2;
  const pid_t parent = ::getppid();
  TempDir dir;
  WriteFile(dir / "file.txt", "content");
  WriteFile(dir / "small.json", "{}");
  ::setenv("TALMORA_TEST_CA_KEY", "rsa", 1);
  TempDir trusted_dir, untrusted_dir;
  const TestCertificates trusted = MakeTestCertificates(trusted_dir.path());
  const TestCertificates untrusted = MakeTestCertificates(untrusted_dir.path());

  TestServer plain(dir.path());
  TestServer tls(dir.path(), trusted.server);
  TestServer untrusted_tls(dir.path(), untrusted.server);
  const std::string tls_url = "https://localhost:" + std::to_string(tls.port());
  const std::string untrusted_url = "https://localhost:" + std::to_string(untrusted_tls.port());
  Serve(plain, plain.url());
  Serve(tls, tls_url);
  Serve(untrusted_tls, untrusted_url);

  const std::string file = argv[1];
  WriteFile(file + ".part",
            plain.url() + " " + tls_url + " " + untrusted_url + "\n" + ReadText(trusted.ca));
  std::filesystem::rename(file + ".part", file);
  // The test removes the file when it ends. Wine starts a Unix child detached (its parent is
  // init from the start), so the parent's end counts only where the parent is the test; and a
  // test that died before removing the file leaves no server behind for long either.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::filesystem::exists(file) && (parent == 1 || ::getppid() == parent) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
