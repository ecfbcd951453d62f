// The published tree as publishers really host it: Debian's nginx over HTTPS, HTTP/1.1 and
// HTTP/2, gzip on for JSON. Everything the launcher does runs against it, and against a cache in
// front of it that keeps an old timestamp.json.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "config/config.h"
#include "e2e/launcher_under_test.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "selfupdate/manager.h"
#include "support/launcher_config.h"
#include "support/nginx_server.h"
#include "support/noise.h"
#include "support/process.h"
#include "support/strace.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "update/engine.h"
#include "update/launcher_verification.h"
#include "update/state.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

const std::string kPublish = TALMORA_PUBLISH_BINARY;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class NginxHosting : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (testing::NginxBinary().empty()) {
      GTEST_SKIP() << "nginx is not installed; scripts/setup installs it";
    }
    fs::create_directories(dir_ / "certs");
    certificates_ = testing::MakeTestCertificates(dir_ / "certs");
    auto init = testing::RunProcess(kPublish, {"init", repo_});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    testing::NginxServer::Options options;
    options.root = repo_;
    options.http2 = http2();
    nginx_ = std::make_unique<testing::NginxServer>(options, certificates_.server);
    fs::create_directories(home_);
    Configure(nginx_->url());
  }

  bool http2() const { return GetParam(); }
  void Configure(const std::string& url, const std::string& extra = "") {
    Configure(home_, url, extra);
  }
  void Configure(const std::string& home, const std::string& url, const std::string& extra) {
    fs::create_directories(home);
    testing::WriteLauncherConfig(home + "/launcher.json", url, repo_ + "/metadata/1.root.json",
                                 extra);
  }

  // Publishes the fake game with `data` as data/level.pak through talmora-publish.
  void Publish(const std::string& version, const std::string& data) {
    const std::string source = dir_ / ("source-" + version);
    fs::create_directories(source + "/bin");
    fs::create_directories(source + "/data");
    fs::copy_file(TALMORA_FAKE_GAME, source + "/bin/talmora");
    testing::WriteFile(source + "/data/level.pak", data);
    auto published = testing::RunProcess(kPublish, {"add-game", repo_, "--env", "prod", "--version",
                                                    version, "--entry", "bin/talmora", source});
    ASSERT_EQ(published.exit_code, 0) << published.err;
  }

  testing::ProcessResult Launcher(std::vector<std::string> args,
                                  testing::ProcessOptions options = {}) {
    return LauncherIn(home_, std::move(args), std::move(options));
  }
  testing::ProcessResult LauncherIn(const std::string& home, std::vector<std::string> args,
                                    testing::ProcessOptions options = {}) {
    options.set_env["SSL_CERT_FILE"] = certificates_.ca;
    return testing::RunLauncher(kLauncher, home, std::move(args), std::move(options));
  }

  update::State State() {
    update::Engine engine;
    engine.Config.InstallDir = home_ + "/game";
    auto value = engine.readState();
    EXPECT_TRUE(value) << value.error().message();
    return value.value_or(update::State{});
  }
  std::string Installed(const std::string& file) {
    return platform::ReadFile(home_ + "/game/releases/" + State().Current.Directory + "/" + file)
        .value_or("");
  }

  // The access log's lines for paths containing `part`.
  std::vector<std::string> Requests(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& line : nginx_->AccessLog()) {
      if (Contains(line, part)) found.push_back(line);
    }
    return found;
  }
  std::string Protocol() const { return http2() ? "HTTP/2.0 " : "HTTP/1.1 "; }

  testing::TempDir dir_;
  std::string repo_ = dir_ / "repo";
  std::string home_ = dir_ / "home";
  testing::TestCertificates certificates_;
  std::unique_ptr<testing::NginxServer> nginx_;
};

TEST_P(NginxHosting, CheckInstallUpdateAndRepairGetTheExactSignedBytes) {
  const std::string first(64 << 10, 'a');  // compressible, as JSON is
  Publish("1.0.0", first);
  auto checked = Launcher({"-action", "check"});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_TRUE(Contains(checked.out, "Available: 1.0.0 (" + kPlatform + ")")) << checked.out;
  auto installed = Launcher({"-action", "install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(Installed("data/level.pak"), first);

  // An update takes the changed file by range requests out of the new archive.
  const std::string second = testing::Noise(3 << 20, 2);
  Publish("1.1.0", second);
  auto updated = Launcher({"-action", "install"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_EQ(State().Current.Manifest.Version, "1.1.0");
  EXPECT_EQ(Installed("data/level.pak"), second);
  bool ranged = false;
  for (const auto& line : Requests("talmora-1.1.0.zip")) ranged |= Contains(line, " 206 ");
  EXPECT_TRUE(ranged) << "the update read the archive by ranges";

  fs::remove(home_ + "/game/releases/" + State().Current.Directory + "/data/level.pak");
  auto repaired = Launcher({"-action", "repair"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(Installed("data/level.pak"), second);

  // The server compresses JSON for whoever asks; the launcher never asks, so it was never sent
  // anything but the signed bytes.
  const std::string headers = dir_ / "headers";
  auto asked = testing::RunProcess(
      "/usr/bin/curl", {"-sS", http2() ? "--http2" : "--http1.1", "--cacert", certificates_.ca,
                        "-H", "Accept-Encoding: gzip", "-D", headers, "-o", "/dev/null",
                        nginx_->url() + "/metadata/1.root.json"});
  ASSERT_EQ(asked.exit_code, 0) << asked.err;
  std::string received = platform::ReadFile(headers).value_or("");
  for (char& c : received) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Contains(received, "content-encoding: gzip")) << received;
  const auto log = nginx_->AccessLog();
  ASSERT_FALSE(log.empty());
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    EXPECT_TRUE(log[i].starts_with(Protocol())) << log[i];
    EXPECT_TRUE(log[i].ends_with("gzip=-")) << log[i];
  }
  EXPECT_FALSE(log.back().ends_with("gzip=-")) << log.back();
}

TEST_P(NginxHosting, AnInterruptedDownloadResumesByRange) {
  const std::string data = testing::Noise(6 << 20, 6);
  Publish("1.0.0", data);
  Configure(nginx_->url(), R"(,"transfer":"archive","max_download_rate":1048576)");
  auto downloaded = [this] {
    int64_t most = 0;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(home_ + "/game/downloads", ignored)) {
      if (entry.is_regular_file()) most = std::max<int64_t>(most, entry.file_size());
    }
    return most;
  };
  testing::ProcessOptions options;
  options.kill_when = [&] { return downloaded() >= (1 << 20); };
  auto killed = Launcher({"-action", "install"}, options);
  EXPECT_NE(killed.exit_code, 0);
  ASSERT_GE(downloaded(), 1 << 20);

  Configure(nginx_->url(), R"(,"transfer":"archive")");
  auto finished = Launcher({"-action", "install"});
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
  EXPECT_EQ(Installed("data/level.pak"), data);
  const auto archive = Requests("talmora-1.0.0.zip");
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(Contains(archive.back(), " 206 ")) << archive.back();
  EXPECT_TRUE(Contains(archive.back(), "range=bytes=")) << archive.back();
  EXPECT_FALSE(Contains(archive.back(), "range=bytes=0-")) << archive.back();
}

TEST_P(NginxHosting, TheLauncherItselfIsStagedFromTheWebServer) {
  auto published = testing::RunProcess(kPublish, {"add-launcher", repo_, TALMORA_NEXT_APP});
  ASSERT_EQ(published.exit_code, 0) << published.err;
  const auto next = release::DecodeManifest(
                        platform::ReadFile(std::string(TALMORA_NEXT_APP) + "/bundle.json").value())
                        .value();
  fs::create_directories(home_ + "/.launcher/releases");
  ::setenv("SSL_CERT_FILE", certificates_.ca.c_str(), 1);
  selfupdate::Manager manager{home_, next.Sequence - 1,
                              config::LoadConfig(home_ + "/launcher.json").value()};
  auto staged = manager.Check(Context::Background());
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(staged) << staged.error().message();
  EXPECT_EQ(*staged, next.Version);
  auto state = update::DecodeState(platform::ReadFile(home_ + "/.launcher/installed.json").value());
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->Current.Manifest, next);
  EXPECT_TRUE(
      update::VerifyLauncher(home_ + "/.launcher/releases/" + state->Current.Directory, next));
  EXPECT_FALSE(Requests("/targets/launcher/").empty());
}

// A cache in front of the web server that holds everything for an hour, timestamp.json too, as a
// CDN without the rules of deploy/nginx.conf would.
TEST_P(NginxHosting, AStaleCachedTimestampShowsNoNewerReleaseUntilTheCacheLetsGo) {
  Publish("1.0.0", "level one");
  testing::NginxServer::Options options;
  options.http2 = http2();
  options.http_extra = "  proxy_cache_path @SCRATCH@/cache keys_zone=tuf:1m;\n";
  options.locations = "    location / {\n      proxy_pass " + nginx_->url() +
                      ";\n      proxy_cache tuf;\n      proxy_cache_valid 200 1h;\n"
                      "      proxy_ignore_headers Cache-Control Expires;\n    }\n";
  testing::NginxServer cache(options, certificates_.server);
  Configure(cache.url());
  auto installed = Launcher({"-action", "install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;

  Publish("1.1.0", "level two");
  // The cache serves the timestamp this launcher already trusts: nothing newer is visible yet,
  // which is no error.
  auto checked = Launcher({"-action", "check"});
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_TRUE(Contains(checked.out, "Available: 1.0.0 (" + kPlatform + ")")) << checked.out;
  EXPECT_EQ(checked.err, "");
  auto again = Launcher({"-action", "install"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, "Up to date: 1.0.0")) << again.out;

  // A launcher that has already seen the newer timestamp still refuses the older one: served
  // by a cache or by an attacker, a rollback looks the same.
  const std::string ahead = dir_ / "ahead";
  Configure(ahead, nginx_->url(), "");
  auto direct = LauncherIn(ahead, {"-action", "check"});
  ASSERT_EQ(direct.exit_code, 0) << direct.err;
  EXPECT_TRUE(Contains(direct.out, "Available: 1.1.0 (")) << direct.out;
  Configure(ahead, cache.url(), "");
  auto rolled_back = LauncherIn(ahead, {"-action", "check"});
  EXPECT_EQ(rolled_back.exit_code, 1);
  EXPECT_TRUE(Contains(rolled_back.err, "release verification: new timestamp version"))
      << rolled_back.err;

  // Once the cache lets go of the old timestamp, the new release shows.
  cache.Restart();
  auto fresh = Launcher({"-action", "check"});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_TRUE(Contains(fresh.out, "Available: 1.1.0 (" + kPlatform + ")")) << fresh.out;
  auto updated = Launcher({"-action", "install"});
  EXPECT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_EQ(State().Current.Manifest.Version, "1.1.0");
}

// The publisher deploys release after release into the web root while launchers check in a
// loop: each check sees one whole release or the one before, never a file that is not there yet.
// Deploys are slowed at every rename (when strace can) and go on until several checks have run
// from start to end inside one deploy.
TEST_P(NginxHosting, DeployingIntoTheWebRootWhileLaunchersCheck) {
  const std::string www = dir_ / "www";
  const bool slowed = testing::StraceWorks();
  auto deploy = [&](const std::string& keep) {
    std::vector<std::string> args{"deploy", repo_, "--to", www, "--keep", keep};
    if (!slowed) return testing::RunProcess(kPublish, args);
    args.insert(args.begin(), {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat,rename", "-e",
                               "inject=renameat,rename:delay_enter=150000", kPublish});
    return testing::RunProcess("/usr/bin/strace", args, testing::TracedOptions());
  };
  Publish("1.0.0", testing::Noise(2 << 20, 100));
  auto first = deploy("3600");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  testing::NginxServer::Options options;
  options.root = www;
  options.http2 = http2();
  testing::NginxServer web(options, certificates_.server);

  std::atomic<bool> done{false};
  std::atomic<int> checks{0};
  // Odd while a deploy runs; a check that sees the same odd value before and after ran inside it.
  std::atomic<int> deploy_phase{0};
  std::atomic<int> inside_a_deploy{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  std::vector<std::jthread> checkers;
  for (int i = 0; i < 2; ++i) {
    const std::string home = dir_ / ("checker-" + std::to_string(i));
    Configure(home, web.url(), "");
    checkers.emplace_back([&, home] {
      while (!done) {
        const int before = deploy_phase;
        auto checked = LauncherIn(home, {"-action", "check"});
        if (before % 2 == 1 && deploy_phase == before) ++inside_a_deploy;
        ++checks;
        if (checked.exit_code != 0 || !Contains(checked.out, "Available: 1.")) {
          std::lock_guard lock(failures_mutex);
          failures.push_back(checked.err + checked.out);
        }
      }
    });
  }
  int releases = 0;
  while (releases < 6 || (inside_a_deploy < 3 && releases < 30)) {
    ++releases;
    Publish("1." + std::to_string(releases) + ".0", testing::Noise(2 << 20, 100 + releases));
    ++deploy_phase;
    auto deployed = deploy("3600");
    ++deploy_phase;
    EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
  }
  // Each checker runs at least as many checks as there were releases; bounded, so a checker that
  // stopped counting fails the test below instead of hanging it.
  for (int i = 0; i < 6'000 && checks < 2 * releases; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(checks, 2 * releases) << "the checkers stopped";
  done = true;
  checkers.clear();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_GE(inside_a_deploy, 3) << "checks ran inside a deploy";

  // Every earlier release is still there for launchers that read an older timestamp; once
  // the grace period is over only what the current timestamp leads to and every root remain.
  EXPECT_TRUE(fs::exists(www + "/metadata/2.snapshot.json"));
  auto pruned = deploy("0");
  ASSERT_EQ(pruned.exit_code, 0) << pruned.err;
  EXPECT_TRUE(Contains(pruned.out, "0 copied, ")) << pruned.out;
  EXPECT_FALSE(fs::exists(www + "/metadata/2.snapshot.json"));
  EXPECT_FALSE(fs::exists(www + "/metadata/2.targets.json"));
  EXPECT_TRUE(fs::exists(www + "/metadata/1.root.json"));
  int archives = 0;
  for (const auto& entry : fs::recursive_directory_iterator(www + "/targets")) {
    archives += entry.path().extension() == ".zip";
  }
  EXPECT_EQ(archives, releases + 1) << "the signed targets still list every build";
  auto checked = LauncherIn(dir_ / "checker-0", {"-action", "install"});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_TRUE(Contains(checked.out, "1." + std::to_string(releases) + ".0")) << checked.out;

  auto inside = testing::RunProcess(kPublish, {"deploy", repo_, "--to", repo_ + "/www"});
  EXPECT_EQ(inside.exit_code, 1);
  EXPECT_EQ(inside.err, "the web root " + repo_ + "/www must be outside the published repository " +
                            repo_ + "\n");
}

// deploy/nginx.conf itself, pointed at this test's port, certificate and web root: a launcher
// installs through it, and each kind of name gets the caching its content allows.
TEST_P(NginxHosting, TheShippedConfigurationServesADeployedRepository) {
  const std::string www = dir_ / "www";
  Publish("1.0.0", testing::Noise(1 << 20, 7));
  auto deployed = testing::RunProcess(kPublish, {"deploy", repo_, "--to", www});
  ASSERT_EQ(deployed.exit_code, 0) << deployed.err;
  testing::NginxServer::Options options;
  options.root = www;
  options.http2 = http2();
  options.server_file = TALMORA_NGINX_CONF;
  testing::NginxServer web(options, certificates_.server);
  Configure(web.url());
  auto installed = Launcher({"-action", "install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(Installed("data/level.pak"), testing::Noise(1 << 20, 7));
  for (const auto& line : web.AccessLog()) EXPECT_TRUE(line.starts_with(Protocol())) << line;

  std::string archive, directory, snapshot;
  for (const auto& entry : fs::directory_iterator(www + "/metadata")) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".snapshot.json") && std::isdigit(static_cast<unsigned char>(name[0]))) {
      snapshot = "/metadata/" + name;
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(www + "/targets")) {
    if (entry.path().extension() == ".zip")
      archive = "/" + fs::relative(entry.path(), www).string();
  }
  ASSERT_FALSE(archive.empty());
  directory = archive.substr(0, archive.rfind('/') + 1);
  testing::WriteFile(www + "/metadata/root.pem", "a key left where it does not belong");
  const std::string kImmutable = "cache-control: public, max-age=31536000, immutable";
  const std::string kShort = "cache-control: public, max-age=5, must-revalidate";
  struct Case {
    std::string path;
    std::vector<std::string> request_headers;
    std::string status;
    std::vector<std::string> present;  // lower-case header lines
    std::vector<std::string> absent;   // lower-case header names
  };
  const std::vector<Case> cases{
      {"/metadata/timestamp.json", {}, "200", {kShort}, {"etag:", "immutable"}},
      // A cache revalidating gets the whole current file, never a 304 by date.
      {"/metadata/timestamp.json",
       {"If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT"},
       "200",
       {kShort},
       {}},
      {"/metadata/timestamp.json",
       {"Accept-Encoding: gzip"},
       "200",
       {"content-encoding: gzip", "vary: accept-encoding"},
       {}},
      {"/metadata/root.json", {}, "200", {kShort}, {"etag:"}},
      {"/metadata/1.root.json", {}, "200", {kImmutable}, {}},
      {snapshot, {}, "200", {kImmutable}, {}},
      {archive, {"Range: bytes=0-99"}, "206", {kImmutable}, {}},
      // Every check asks for the next root; its absence must not be cached.
      {"/metadata/2.root.json", {}, "404", {}, {"cache-control"}},
      {directory, {}, "404", {}, {"cache-control"}},
      {"/metadata/root.pem", {}, "404", {}, {"cache-control"}},
      {"/.talmora-deploy.json", {}, "404", {}, {"cache-control"}},
      {"/.talmora-deploy.lock", {}, "404", {}, {"cache-control"}},
      {"/", {}, "404", {}, {"cache-control"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.request_headers.empty() ? "" : " with " + c.request_headers[0]));
    const std::string headers = dir_ / "headers";
    std::vector<std::string> args{"-sS",      http2() ? "--http2" : "--http1.1",
                                  "--cacert", certificates_.ca,
                                  "-D",       headers,
                                  "-o",       "/dev/null",
                                  "-w",       "%{http_code}"};
    for (const auto& header : c.request_headers) args.insert(args.end(), {"-H", header});
    args.push_back(web.url() + c.path);
    auto asked = testing::RunProcess("/usr/bin/curl", args);
    ASSERT_EQ(asked.exit_code, 0) << asked.err;
    EXPECT_EQ(asked.out, c.status);
    std::string received = platform::ReadFile(headers).value_or("");
    for (char& ch : received) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto& line : c.present)
      EXPECT_TRUE(Contains(received, line)) << line << "\n" << received;
    for (const auto& name : c.absent)
      EXPECT_FALSE(Contains(received, name)) << name << "\n" << received;
  }
}

INSTANTIATE_TEST_SUITE_P(HttpVersions, NginxHosting, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Http2" : "Http1"; });

}  // namespace
}  // namespace talmora

namespace talmora {
namespace {

// deploy killed (SIGKILL, delivered by strace at the N-th use of a system call that changes
// files, N spread over a whole run) while it puts a new release into a web root that nginx
// serves: a launcher checking right after still finds a whole release, the old or the new one,
// and the next deploy finishes the job and leaves none of its temporary files behind.
class DeployKilled : public NginxHosting {};

TEST_P(DeployKilled, AtAnyPointLeavesAWebRootLaunchersCanRead) {
  if (!testing::StraceWorks()) GTEST_SKIP() << "strace cannot trace here (no ptrace)";
  const std::string www = dir_ / "www";
  const std::string base = dir_ / "www-base";
  Publish("1.0.0", testing::Noise(256 << 10, 1));
  ASSERT_EQ(testing::RunProcess(kPublish, {"deploy", repo_, "--to", base}).exit_code, 0);
  Publish("1.1.0", testing::Noise(256 << 10, 2));
  const char* calls = "openat,write,fsync,renameat,mkdirat,unlinkat";
  auto traced = [&](const std::string& log, const std::string& inject) {
    std::vector<std::string> args{"-f", "-qq", "-o", log, "-e", std::string("trace=") + calls};
    if (!inject.empty()) args.insert(args.end(), {"-e", inject});
    args.insert(args.end(), {kPublish, "deploy", repo_, "--to", www, "--keep", "0"});
    return testing::RunProcess("/usr/bin/strace", args, testing::TracedOptions());
  };
  auto restore = [&] {
    fs::remove_all(www);
    fs::copy(base, www, fs::copy_options::recursive);
  };
  restore();
  const std::string log = dir_ / "deploy.trace";
  ASSERT_EQ(traced(log, "").exit_code, 0);
  const auto counts = testing::CountSystemCalls(log);
  testing::NginxServer::Options options;
  options.root = www;
  options.server_file = TALMORA_NGINX_CONF;
  testing::NginxServer web(options, certificates_.server);

  int point = 0;
  for (const auto& [call, count] : counts) {
    for (int n : std::set<int>{1, std::max(1, count / 2), count}) {
      const std::string where = call + " #" + std::to_string(n) + " of " + std::to_string(count);
      SCOPED_TRACE(where);
      restore();
      auto killed = traced(dir_ / "killed.trace",
                           "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n));
      EXPECT_NE(killed.exit_code, 0);
      const std::string home = dir_ / ("home-" + std::to_string(++point));
      Configure(home, web.url(), "");
      auto checked = LauncherIn(home, {"-action", "check"});
      EXPECT_EQ(checked.exit_code, 0) << checked.err;
      EXPECT_TRUE(Contains(checked.out, "Available: 1.0.0 (") ||
                  Contains(checked.out, "Available: 1.1.0 ("))
          << checked.out;
      auto finished = testing::RunProcess(kPublish, {"deploy", repo_, "--to", www, "--keep", "0"});
      EXPECT_EQ(finished.exit_code, 0) << finished.err;
      for (const auto& entry : fs::recursive_directory_iterator(www)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".deploy-")) << entry.path();
      }
      auto installed = LauncherIn(home, {"-action", "install"});
      EXPECT_EQ(installed.exit_code, 0) << installed.err;
      EXPECT_TRUE(Contains(installed.out, "1.1.0")) << installed.out;
    }
  }
  EXPECT_GE(point, 12) << "kill points over the whole run";
}

INSTANTIATE_TEST_SUITE_P(OverHttp1, DeployKilled, ::testing::Values(false),
                         [](const auto&) { return "Http1"; });

}  // namespace
}  // namespace talmora
