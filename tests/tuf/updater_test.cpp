// The TUF client against real signed repositories on a real loopback HTTP server, and the
// attacks that The Update Framework exists to stop.
#include "tuf/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "base/sha256.h"
#include "net/http_client.h"
#include "net/tuf_fetcher.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tuf_repo.h"
#include "tuf/errors.h"

namespace talmora::tuf {
namespace {

namespace fs = std::filesystem;

// A signed repository on disk, a loopback server over it and a client directory that outlives
// single runs. Tests alternate between changing the repository with Apply and running the client,
// so what one run caches is the starting point of the next.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo_.directory());
    fs::create_directories(client_dir_);
    server_ = std::make_unique<testing::TestServer>(repo_.directory());
  }

  // Creates the client's directories on every call, because a test may have removed client_dir_
  // since the last run.
  UpdaterConfig Config() const {
    UpdaterConfig config;
    config.metadata_dir = client_dir_ + "/metadata";
    config.metadata_base_url = server_->url() + "/metadata";
    config.targets_dir = client_dir_ + "/targets";
    config.targets_base_url = server_->url() + "/targets";
    fs::create_directories(config.metadata_dir);
    fs::create_directories(config.targets_dir);
    return config;
  }

  // One client run, as the launcher makes it: from the provisioned root, over HTTP.
  template <typename Work>
  Status WithUpdater(Work work) {
    // Client, fetcher and updater are new for each run, so whatever a run remembers of earlier
    // ones comes from client_dir_.
    net::HttpClient client(net::RepositoryRedirectPolicy(true));
    net::TufFetcher fetcher(Context::Background(), client);
    auto updater = Updater::Create(
        Config(), fetcher,
        provisioned_root_.empty() ? testing::ReadText(repo_.trusted_root()) : provisioned_root_);
    // A failure to create the updater takes the same route as a failure of the work, so callers
    // check one Status.
    if (!updater) return Fail(updater.error());
    return work(*updater);
  }
  Status Refresh() {
    return WithUpdater([](Updater& updater) { return updater.Refresh(); });
  }
  // Refresh fails with a text containing `message_part`, of the failure `kind` when given.
  void ExpectRefreshFails(const std::string& message_part, const Error* kind = nullptr) {
    auto refreshed = Refresh();
    // A failed ASSERT leaves this helper only; the calling test carries on with its next
    // statement.
    ASSERT_FALSE(refreshed) << "expected failure containing: " << message_part;
    EXPECT_NE(refreshed.error().message().find(message_part), std::string::npos)
        << refreshed.error().message();
    if (kind != nullptr) {
      EXPECT_TRUE(Is(refreshed.error(), *kind))
          << refreshed.error().message() << " is not of its kind";
    }
  }
  // Has three outcomes: an error, an empty optional when the metadata is valid but does not offer
  // the path, and the target. Refresh is not called first, so GetTargetInfo has to load the
  // metadata on a new updater itself.
  Result<std::optional<TargetFile>> Info(const std::string& path) {
    std::optional<TargetFile> found;
    auto status = WithUpdater([&](Updater& updater) -> Status {
      auto info = updater.GetTargetInfo(path);
      if (!info) return Fail(info.error());
      found = *info;
      return {};
    });
    if (!status) return Fail(status.error());
    return found;
  }
  // Returns the path of the downloaded file, not its content. A path that is not offered is an
  // error here, whereas Info reports it as an empty optional.
  Result<std::string> Download(const std::string& path) {
    std::string local;
    auto status = WithUpdater([&](Updater& updater) -> Status {
      auto info = updater.GetTargetInfo(path);
      if (!info) return Fail(info.error());
      if (!*info) return Fail("not found");
      auto downloaded = updater.DownloadTarget(**info);
      if (!downloaded) return Fail(downloaded.error());
      local = *downloaded;
      return {};
    });
    if (!status) return Fail(status.error());
    return local;
  }
  // Keeps the present bytes of a metadata file, with their valid signature, so that a test can
  // serve them again after the repository has moved on.
  void Save(const std::string& name) {
    saved_[name] = testing::ReadText(repo_.metadata() + "/" + name);
  }
  // The name must have been saved before; at() throws otherwise.
  void Restore(const std::string& name) {
    testing::WriteFile(repo_.metadata() + "/" + name, saved_.at(name));
  }

  // The order of the members counts: the paths below are built from dir_, and on destruction the
  // server goes before the directories it serves.
  testing::TempDir dir_;
  testing::TufRepo repo_{dir_ / "repo"};
  std::string client_dir_ = dir_ / "client";
  std::unique_ptr<testing::TestServer> server_;
  std::map<std::string, std::string> saved_;
  std::string provisioned_root_;  // empty: the repository's version 1
};

TEST_F(UpdaterTest, RefreshesDownloadsAndCachesVerifiedTargets) {
  repo_.Apply(R"([{"op":"init"},{"op":"target","path":"game/windows-amd64.json","content":"{}"},
                  {"op":"publish"}])");
  auto local = Download("game/windows-amd64.json");
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_EQ(testing::ReadText(*local), "{}");
  // The slash is escaped, so a target path becomes one file name directly in the targets
  // directory.
  EXPECT_EQ(fs::path(*local).filename(), "game%2Fwindows-amd64.json");
  for (const char* name : {"root.json", "timestamp.json", "snapshot.json", "targets.json"}) {
    EXPECT_TRUE(fs::exists(client_dir_ + "/metadata/" + name)) << name;
  }
  // A second run with nothing new uses the cache: only timestamp.json (and 2.root.json) asked.
  int before = server_->requests();
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(server_->requests() - before, 2);
  // value() would throw on an error, so this also shows that an unknown path is an ordinary
  // answer.
  EXPECT_FALSE(Info("missing.json").value().has_value());
}

TEST_F(UpdaterTest, WorksWithoutConsistentSnapshots) {
  repo_.Apply(R"([{"op":"init","consistent":false},{"op":"target","path":"a/b.txt","content":"B"},
                  {"op":"publish"}])");
  // With the version-prefixed copies gone, the run succeeds only if the client asks for the plain
  // names.
  fs::remove_all(repo_.metadata() + "/1.snapshot.json");
  fs::remove_all(repo_.metadata() + "/1.targets.json");
  auto local = Download("a/b.txt");
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_EQ(testing::ReadText(*local), "B");
}

TEST_F(UpdaterTest, RollbackOfEveryRoleIsRefused) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish"}])");
  Save("timestamp.json");
  repo_.Apply(R"([{"op":"publish"}])");
  ASSERT_TRUE(Refresh());
  Restore("timestamp.json");
  // The client has cached timestamp 2, and the restored file is version 1 with a good signature,
  // so the version comparison alone can refuse it.
  ExpectRefreshFails("new timestamp version 1 must be >= 2", &kRollback);

  repo_.Apply(R"([{"op":"publish","versions":{"snapshot":1,"timestamp":5}}])");
  // Timestamp 5 is newer than the cached 2 and passes; the snapshot 1 that it names is what goes
  // back.
  ExpectRefreshFails("new snapshot version 1 must be >= 2", &kRollback);

  repo_.Apply(R"([{"op":"publish","versions":{"snapshot":9,"timestamp":9}}])");
  // Moves the cache on to snapshot 9 and targets 4, the fourth publish, which is where the 4 in
  // the next message comes from.
  ASSERT_TRUE(Refresh());
  repo_.Apply(R"([{"op":"publish","versions":{"targets":1}}])");
  ExpectRefreshFails("new version 1 of targets.json must be >= 4", &kRollback);

  // Version 1 under the name of version 2 has a valid signature but the wrong number inside. Roots
  // are handled first, so the targets rollback still on the server is not reached.
  fs::copy_file(repo_.metadata() + "/1.root.json", repo_.metadata() + "/2.root.json");
  ExpectRefreshFails("expected root version 2 instead of 1", &kRollback);
}

TEST_F(UpdaterTest, ExpiredMetadataOfEveryRoleIsRefused) {
  struct Case {
    std::string publish, message;
  } cases[] = {
      {R"({"op":"publish","expires":{"timestamp":-1}})", "timestamp.json is expired"},
      {R"({"op":"publish","expires":{"snapshot":-1}})", "snapshot.json is expired"},
      {R"({"op":"publish","expires":{"targets":-1}})", "targets.json is expired"},
      {R"({"op":"root","expires":-1},{"op":"publish"})", "final root.json is expired"},
  };
  for (const auto& c : cases) {
    // Both sides start afresh for each case; otherwise the cache and versions of the previous case
    // would take part in this one.
    fs::remove_all(repo_.directory());
    fs::create_directories(repo_.directory());
    fs::remove_all(client_dir_);
    repo_.Apply(R"([{"op":"init"},)" + c.publish + "]");
    // A negative "expires" in the script yields metadata that is already past its time when the
    // client sees it.
    ExpectRefreshFails(c.message, &kExpiredMetadata);
  }
}

TEST_F(UpdaterTest, MixAndMatchIsRefused) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish"}])");
  Save("1.snapshot.json");
  repo_.Apply(R"([{"op":"publish"}])");
  // The timestamp names snapshot 2; the server hands out the older snapshot under its name.
  testing::WriteFile(repo_.metadata() + "/2.snapshot.json", saved_.at("1.snapshot.json"));
  // The timestamp records length and hashes of snapshot 2, and the older bytes do not fit them.
  ExpectRefreshFails("snapshot.json", &kLengthOrHashMismatch);

  // Without hashes in the timestamp, the version inside the snapshot must still match.
  repo_.Apply(R"([{"op":"publish","timestampDetails":false}])");
  testing::WriteFile(repo_.metadata() + "/3.snapshot.json", saved_.at("1.snapshot.json"));
  // The third publish names snapshot 3 while the file says 1; this mismatch is of the rollback
  // kind too, although the client has cached no newer snapshot.
  ExpectRefreshFails("expected snapshot version 3, got 1", &kRollback);
}

TEST_F(UpdaterTest, ArbitrarySoftwareIsRefused) {
  repo_.Apply(R"([{"op":"init"},{"op":"target","path":"app.bin","content":"genuine"},
                  {"op":"target","path":"short.bin","content":"12345"},{"op":"publish"}])");
  std::string digest = Sha256Hex("genuine");
  // Targets are stored under their digest and name. "malware" has 7 bytes like "genuine", so the
  // length check cannot notice the swap and the hash has to.
  testing::WriteFile(repo_.targets() + "/" + digest + ".app.bin", "malware");
  auto tampered = Download("app.bin");
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message(),
            "sha256 hash of target \"app.bin\" does not match its signed value");
  EXPECT_TRUE(Is(tampered.error(), kLengthOrHashMismatch));
  // Three bytes instead of five: here the length is what gets reported.
  testing::WriteFile(repo_.targets() + "/" + Sha256Hex("12345") + ".short.bin", "123");
  auto truncated = Download("short.bin");
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message(),
            "target \"short.bin\" length 3 does not match the signed length 5");
  EXPECT_TRUE(Is(truncated.error(), kLengthOrHashMismatch));
  // Both downloads failed, so neither a finished nor a partial file may be left behind.
  EXPECT_TRUE(fs::is_empty(client_dir_ + "/targets")) << "nothing unverified may stay";
}

TEST_F(UpdaterTest, EndlessDataStopsAtTheLimit) {
  repo_.Apply(R"([{"op":"init"},{"op":"target","path":"big.bin","content":"0123456789"},
                  {"op":"publish"}])");
  // The provider keeps sending blocks of 65536 spaces, so the transfer ends only when the client
  // gives up at its own limit.
  server_->Override(
      "/metadata/timestamp.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
          static const std::string block(65536, ' ');
          return sink.write(block.data(), block.size());  // never ends by itself
        });
      });
  ExpectRefreshFails("metadata exceeds size limit");
  // Serves the real timestamp again, read from disk at each request, because the second half needs
  // a refresh that works.
  server_->Override("/metadata/timestamp.json", [this](const httplib::Request&,
                                                       httplib::Response& res) {
    res.set_content(testing::ReadText(repo_.metadata() + "/timestamp.json"), "application/json");
  });
  // The signed length is 10 bytes and the server now holds 1048576, so the limit for a target
  // comes from its signed metadata.
  testing::WriteFile(repo_.targets() + "/" + Sha256Hex("0123456789") + ".big.bin",
                     std::string(1 << 20, 'x'));
  auto oversized = Download("big.bin");
  ASSERT_FALSE(oversized);
  // The wording is the same as for the timestamp above, although this is a target.
  EXPECT_EQ(oversized.error().message(), "metadata exceeds size limit");
}

TEST_F(UpdaterTest, RootRotationFollowsKeysAndThresholds) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish"},{"op":"key","name":"rootB"},
                  {"op":"key","name":"rootC"},
                  {"op":"root","roles":{"root":["rootB","rootC"]},"thresholds":{"root":2}}])");
  // The old key satisfies version 1 and the two new keys satisfy version 2's own threshold; a new
  // root must pass both.
  ASSERT_TRUE(Refresh()) << "version 2 is signed by the old key and both new ones";
  EXPECT_NE(testing::ReadText(client_dir_ + "/metadata/root.json").find("\"version\": 2"),
            std::string::npos);

  // Version 3 signed by only one of the two keys that version 2 requires.
  repo_.Apply(R"([{"op":"root","signWith":["rootB"]}])");
  // The refused version 3 is not kept, so the client still trusts version 2 in the step below.
  ExpectRefreshFails("root was signed by 1/2 keys", &kUnsignedMetadata);

  // Version 3 signed by keys the trusted root does not know.
  repo_.Apply(R"([{"op":"key","name":"rootD"},{"op":"root","roles":{"root":["rootD"]},
                   "thresholds":{"root":1},"signWith":["rootD"]}])");
  // The repository counts on from its own version 3 and writes this root as 4, but the client is
  // still at 2 and asks for 3.
  fs::rename(repo_.metadata() + "/4.root.json", repo_.metadata() + "/3.root.json");
  // The threshold of 2 is that of the trusted version 2; the new root's own threshold of 1 does
  // not help it.
  ExpectRefreshFails("root was signed by 0/2 keys", &kUnsignedMetadata);
}

TEST_F(UpdaterTest, ARotatedAwayRootKeyCannotSignAnotherSuccessor) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish"},{"op":"key","name":"rootB"},
                  {"op":"root","roles":{"root":["rootB"]}},{"op":"publish"}])");
  ASSERT_TRUE(Refresh());
  // Kept for the comparison at the end, which shows that the failed run did not touch the cached
  // root.
  const std::string learned = testing::ReadText(client_dir_ + "/metadata/root.json");
  ASSERT_NE(learned.find("\"version\": 2"), std::string::npos);

  // Whoever holds only the leaked version 1 key signs a different version 2 that hands every
  // role to a key of its own, and serves metadata signed with it.
  repo_.Apply(R"([{"op":"key","name":"evil"},
                  {"op":"root","version":2,"signWith":["root1","evil"],
                   "roles":{"root":["evil"],"timestamp":["evil"],"snapshot":["evil"],
                            "targets":["evil"]}},
                  {"op":"target","path":"game/windows-amd64.json","content":"{\"evil\":1}"},
                  {"op":"publish","versions":{"timestamp":900,"snapshot":900,"targets":900}}])");
  // The client is still given the version 1 root, but starts from its cached version 2 and so does
  // not take up the replaced one. Under the cached root the timestamp key is the old one, hence 0
  // of 1. Starting again from version 1 would have let the other version 2 in, since root1 signed
  // it.
  ExpectRefreshFails("timestamp was signed by 0/1 keys", &kUnsignedMetadata);
  EXPECT_EQ(testing::ReadText(client_dir_ + "/metadata/root.json"), learned);
}

TEST_F(UpdaterTest, TrustStartsFromTheNewerOfProvisionedAndCachedRoot) {
  // Three runs across two rotations, each starting from what the one before learned.
  repo_.Apply(R"([{"op":"init"},{"op":"publish"}])");
  // Each refresh leaves its newest root in the cache, and the next run starts from there.
  ASSERT_TRUE(Refresh());
  repo_.Apply(R"([{"op":"key","name":"rootB"},{"op":"root","roles":{"root":["rootB"]}},
                  {"op":"publish"}])");
  ASSERT_TRUE(Refresh());
  repo_.Apply(R"([{"op":"key","name":"rootC"},{"op":"key","name":"timestampC"},
                  {"op":"root","roles":{"root":["rootC"],"timestamp":["timestampC"]}},
                  {"op":"publish"}])");
  ASSERT_TRUE(Refresh());
  const std::string version3 = testing::ReadText(repo_.metadata() + "/3.root.json");
  EXPECT_EQ(testing::ReadText(client_dir_ + "/metadata/root.json"), version3);

  // A launcher shipped with version 3 while its cache holds version 2 starts from version 3:
  // without 3.root.json on the server, only that start trusts the new timestamp key.
  testing::WriteFile(client_dir_ + "/metadata/root.json",
                     testing::ReadText(repo_.metadata() + "/2.root.json"));
  fs::remove(repo_.metadata() + "/3.root.json");
  // Replaces the default of WithUpdater, the repository's first trusted root, for the run below.
  provisioned_root_ = version3;
  ASSERT_TRUE(Refresh());
  // The cache held version 2 before the run, so the newer provisioned root must also have been
  // written to it.
  EXPECT_EQ(testing::ReadText(client_dir_ + "/metadata/root.json"), version3);
}

TEST_F(UpdaterTest, AnUnusableCachedRootFallsBackToTheProvisionedOne) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish"}])");
  const std::string provisioned = testing::ReadText(repo_.trusted_root());
  std::string raised = provisioned;
  // Version 9 is above the provisioned 1, so the altered root would win on its number alone; its
  // signature no longer matches and must rule it out first.
  raised.replace(raised.find("\"version\": 1"), 12, "\"version\": 9");
  fs::create_directories(client_dir_ + "/metadata");
  // Three ways to be unusable: broken JSON, valid JSON that is not an object, and a root changed
  // after signing.
  for (const std::string& cached : {std::string("{"), std::string("[]"), raised}) {
    SCOPED_TRACE(cached.substr(0, 20));
    testing::WriteFile(client_dir_ + "/metadata/root.json", cached);
    ASSERT_TRUE(Refresh());
    // The bad file must also be replaced, or the next run would meet it again.
    EXPECT_EQ(testing::ReadText(client_dir_ + "/metadata/root.json"), provisioned);
  }
}

TEST_F(UpdaterTest, FastForwardRecoveryAfterTimestampKeyRotation) {
  // Timestamp 1000 gets cached, which would hold back any lower version from then on.
  repo_.Apply(R"([{"op":"init"},{"op":"publish","versions":{"timestamp":1000}}])");
  ASSERT_TRUE(Refresh());
  // The repository recovers: a new timestamp key, versions start again.
  repo_.Apply(R"([{"op":"key","name":"timestampB"},
                  {"op":"root","roles":{"timestamp":["timestampB"]}},
                  {"op":"publish","versions":{"timestamp":1}}])");
  // Version 1 is far below the cached 1000 and passes only because the new root has replaced the
  // timestamp key.
  ASSERT_TRUE(Refresh()) << "the fast-forwarded timestamp must be forgotten";
  // The comma in the search text matters: without it "1000" would match as well.
  EXPECT_NE(testing::ReadText(client_dir_ + "/metadata/timestamp.json").find("\"version\": 1,"),
            std::string::npos);
}

// Counterpart of the recovery above: with the same timestamp key the cached version 1000 still
// counts, so going back to 1 is refused.
TEST_F(UpdaterTest, WithoutKeyRotationAFastForwardStaysRefused) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish","versions":{"timestamp":1000}}])");
  ASSERT_TRUE(Refresh());
  repo_.Apply(R"([{"op":"publish","versions":{"timestamp":1}}])");
  ExpectRefreshFails("new timestamp version 1 must be >= 1000");
}

TEST_F(UpdaterTest, DelegationsTerminatingAndHashPrefixes) {
  // "game/*" goes first to a terminating role that does not list game/qa.json, so the second
  // role, which does, must not be asked. sha256("bins/x.bin") decides the hash-prefix role.
  std::string prefix = Sha256Hex("bins/x.bin").substr(0, 2);
  // The order of the "delegate" steps is the order in which the roles are consulted, so "first"
  // must come before "second". The prefix is two hex digits, the first byte of the digest.
  repo_.Apply(R"([{"op":"init"},{"op":"key","name":"a"},{"op":"key","name":"b"},
                  {"op":"key","name":"c"},
                  {"op":"delegate","name":"first","keys":["a"],"paths":["game/*"],"terminating":true},
                  {"op":"delegate","name":"second","keys":["b"],"paths":["game/*"]},
                  {"op":"delegate","name":"bins","keys":["c"],"hashPrefixes":[")" +
              prefix + R"("]},
                  {"op":"target","role":"first","path":"game/prod.json","content":"P"},
                  {"op":"target","role":"second","path":"game/qa.json","content":"Q"},
                  {"op":"target","role":"bins","path":"bins/x.bin","content":"X"},
                  {"op":"target","role":"second","path":"other/y.bin","content":"Y"},
                  {"op":"publish"}])");
  auto prod = Download("game/prod.json");
  ASSERT_TRUE(prod) << prod.error().message();
  EXPECT_EQ(testing::ReadText(*prod), "P");
  // An empty result, not an error: the terminating role ends the search although "second" lists
  // the file.
  EXPECT_FALSE(Info("game/qa.json").value().has_value());
  EXPECT_EQ(testing::ReadText(Download("bins/x.bin").value()), "X");
  EXPECT_FALSE(Info("other/y.bin").value().has_value()) << "outside the role's paths";
  // Metadata of a delegated role is cached under the role's name, next to the top-level files.
  EXPECT_TRUE(fs::exists(client_dir_ + "/metadata/first.json"));
}

TEST_F(UpdaterTest, DelegatedRoleSignedByWrongKeyIsRefused) {
  // The path "*" covers "x", so the role is consulted. The repository knows the key "mallory", but
  // the delegation names "a" alone, and that is what decides who may sign.
  repo_.Apply(R"([{"op":"init"},{"op":"key","name":"a"},{"op":"key","name":"mallory"},
                  {"op":"delegate","name":"first","keys":["a"],"paths":["*"]},
                  {"op":"target","role":"first","path":"x","content":"X"},
                  {"op":"publish","signWith":{"first":["mallory"]}}])");
  auto info = Info("x");
  // The lookup has to fail outright; an empty result would pass off a badly signed role as a
  // missing file.
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(), "first was signed by 0/1 keys");
}

}  // namespace
}  // namespace talmora::tuf
