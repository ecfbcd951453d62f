// The archive download against a loopback server that misbehaves in every way it can.
#include "transfer/download.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <optional>

#include "base/sha256.h"
#include "platform/files.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace talmora::transfer {
namespace {

namespace fs = std::filesystem;

// Holds a 5000-byte archive with its digest, a server for it and the path it is downloaded to. A
// test installs an answer with Serve, may put a partial file at path_, then calls Download and
// compares the disk, the recorded request headers and the reported progress. The file and the
// header lists survive from one Download to the next, which is how resuming and caching are
// tested.
class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    // The alphabet over and over: byte 0 is 'a', byte 25 'z', byte 26 'a' again. As 5000 is not a
    // multiple of 26, the last letter is 'h'.
    for (int i = 0; i < 5000; ++i) archive_.push_back(static_cast<char>('a' + i % 26));
    digest_ = Sha256Hex(archive_);
  }

  // Serves /archive.zip with `handler`; the default honours ranges like a good server.
  void Serve(testing::TestServer::Handler handler = nullptr) {
    if (!handler) {
      handler = [this](const httplib::Request& req, httplib::Response& res) {
        // get_header_value gives "" for a header that was not sent, so an entry of "" in ranges_
        // means a request for the whole file.
        ranges_.push_back(req.get_header_value("Range"));
        encodings_.push_back(req.get_header_value("Accept-Encoding"));
        res.set_content(archive_, "application/zip");  // httplib applies the Range
      };
    }
    server_.Override("/archive.zip", handler);
  }

  Status Download() { return DownloadFrom(server_.url()); }
  Status DownloadFrom(const std::string& base) {
    // Only the progress lists start afresh; ranges_ and encodings_ go on growing over the attempts
    // of a test.
    steps_.clear();
    progress_.clear();
    net::HttpClient client(net::RepositoryRedirectPolicy(true));
    const ProgressSink sink{
        .step =
            [this](int64_t done, int64_t total) {
              steps_.emplace_back(done, total);
              progress_.emplace_back(done, total);
            },
        .finished = [this](int64_t total) { progress_.emplace_back(total, total); }};
    return download(Context::Background(), client, base + "/archive.zip", path_, 5000, digest_,
                    sink);
  }
  // "<absent>" tells a missing file from an empty one, which reads as "".
  std::string OnDisk() { return platform::ReadFile(path_).value_or("<absent>"); }

  std::string archive_;
  std::string digest_;
  testing::TempDir dir_;
  // Declared after dir_, so that the server is stopped before the directory it serves is
  // destroyed.
  testing::TestServer server_{dir_.path()};
  std::string path_ = dir_ / "archive.zip.part";
  std::vector<std::string> ranges_, encodings_;
  std::vector<std::pair<int64_t, int64_t>> steps_, progress_;  // steps, then steps and the end
};

TEST_F(DownloadTest, DownloadsOnceReportsAtMostEvery150MsAndThenUsesTheCache) {
  Serve();
  ASSERT_TRUE(Download());
  EXPECT_EQ(OnDisk(), archive_);
  EXPECT_EQ(ranges_, std::vector<std::string>{""});
  EXPECT_EQ(encodings_, std::vector<std::string>{"identity"});
  EXPECT_EQ(steps_.size(), 1u) << "the first block at once, then nothing within 150 ms";
  ASSERT_EQ(progress_.size(), 2u);
  // The closing call of the sink reports the total as both done and total, and goes to progress_
  // alone; hence two entries there against one step.
  EXPECT_EQ(progress_.back(), (std::pair<int64_t, int64_t>{5000, 5000}));
  struct stat info {};
  ::stat(path_.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(Download());
  // Still the one request of the first download, since ranges_ is not cleared. The progress lists
  // are, so their being empty shows that the second call reported nothing, not even the end.
  EXPECT_EQ(ranges_.size(), 1u) << "an intact archive needs no request";
  EXPECT_TRUE(steps_.empty());
  EXPECT_TRUE(progress_.empty());
}

TEST_F(DownloadTest, ResumesFromWhatIsOnDisk) {
  Serve();
  // The first 1000 bytes are offsets 0 to 999, so the request has to start at 1000.
  testing::WriteFile(path_, archive_.substr(0, 1000));
  ASSERT_TRUE(Download());
  EXPECT_EQ(ranges_, std::vector<std::string>{"bytes=1000-"});
  EXPECT_EQ(OnDisk(), archive_);
}

TEST_F(DownloadTest, ServerIgnoringRangesStartsOver) {
  testing::RawHttpServer raw([this](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + archive_;
  });
  // Fourteen bytes that are no prefix of the archive. The request asks for the rest from offset
  // 14, but the 200 answer carries the whole file, which must replace these bytes and not follow
  // them.
  testing::WriteFile(path_, "garbage-prefix");
  ASSERT_TRUE(DownloadFrom(raw.url()));
  EXPECT_EQ(testing::HeaderValue(raw.requests().at(0), "Range"), "bytes=14-");
  EXPECT_EQ(OnDisk(), archive_);
}

TEST_F(DownloadTest, FullLengthFileWithWrongContentIsDiscarded) {
  Serve();
  // The right length with the wrong digest: there is nothing left to resume, so the one request
  // carries no Range.
  testing::WriteFile(path_, std::string(5000, 'x'));
  ASSERT_TRUE(Download());
  EXPECT_EQ(ranges_, std::vector<std::string>{""});
  EXPECT_EQ(OnDisk(), archive_);
}

TEST_F(DownloadTest, RefusedAnswers) {
  const std::string tail = archive_.substr(1000);
  const std::string head = archive_.substr(0, 1000);
  // Unless a case adds a Content-Length, the end of the connection is the end of the body. That
  // lets a case send too few or too many bytes without announcing it.
  auto response = [](const std::string& status, const std::string& headers,
                     const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
  };
  struct Case {
    std::string partial;   // on disk before
    std::string response;  // exactly what the server sends
    std::string message;
    // An empty string stands for an empty file, which is not the same as no file. Where a 206 is
    // refused for its headers, the partial file stays as it was; where the body is one or two
    // bytes too long, the 5000 signed bytes stay.
    std::optional<std::string> after;  // on disk afterwards; nothing: no file
  } cases[] = {
      {head, response("206 Partial Content", "Content-Range: bytes 1000-4999/*\r\n", tail),
       "invalid resume response", head},
      {head, response("206 Partial Content", "Content-Range: bytes 1000-4998/5000\r\n", tail),
       "invalid resume response", head},
      {"", response("206 Partial Content", "Content-Range: bytes 0-4999/5000\r\n", archive_),
       "download returned HTTP 206", ""},
      {head, response("404 Not Found", "", "missing"), "download returned HTTP 404", head},
      {"", response("200 OK", "Content-Encoding: gzip\r\n", archive_),
       "unexpected compressed transport", ""},
      {head,
       response("206 Partial Content",
                "Content-Range: bytes 1000-4999/5000\r\nContent-Length: 3999\r\n",
                tail.substr(0, 3999)),
       "download size differs from signed metadata", head},
      {"", response("200 OK", "", archive_ + "!"), "download size differs from signed metadata",
       archive_},
      {head,
       response("206 Partial Content", "Content-Range: bytes 1000-4999/5000\r\n", tail + "!!"),
       "download size differs from signed metadata", archive_},
      {"", response("200 OK", "", archive_.substr(0, 4000)), "incomplete download; retry to resume",
       archive_.substr(0, 4000)},
      {"", response("200 OK", "Content-Length: 5000\r\n", std::string(5000, 'z')),
       "download SHA-256 verification failed", ""},
  };
  for (auto& c : cases) {
    // Each case starts from its own partial file, not from what the case before it left.
    fs::remove(path_);
    if (!c.partial.empty()) testing::WriteFile(path_, c.partial);
    testing::RawHttpServer raw([&c](const std::string&) { return c.response; });
    auto result = DownloadFrom(raw.url());
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(OnDisk(), c.after.value_or("<absent>")) << c.message;
  }
}

// A body that never ends is cut at the signed length: nothing past it reaches the disk, and the
// download does not wait for an end that never comes.
TEST_F(DownloadTest, AnEndlessBodyIsTheWrongSizeAndLeavesNothingPastTheSignedLength) {
  Serve([this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/zip", [this](size_t offset, httplib::DataSink& sink) {
          // The first block is the whole signed length; after it come blocks of 4096 '!' without
          // end. The provider never calls done(), so the body ends only when a write fails because
          // the client has gone.
          const std::string block = offset == 0 ? archive_ : std::string(4096, '!');
          return sink.write(block.data(), block.size());
        });
  });
  auto result = Download();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "download size differs from signed metadata");
  EXPECT_EQ(OnDisk(), archive_);
}

TEST_F(DownloadTest, CutConnectionKeepsWhatArrivedForTheNextAttempt) {
  Serve([this](const httplib::Request& req, httplib::Response& res) {
    // The first attempt has nothing on disk and sends no Range, so it gets the cut answer. The
    // second finds 3000 bytes, sends a Range and is served properly, httplib cutting the requested
    // part out of the full content.
    if (req.has_header("Range")) {
      res.set_content(archive_, "application/zip");
      return;
    }
    // Announce the whole archive, send 3,000 bytes, then hang up.
    res.set_content_provider(5000, "application/zip",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               // Returning false makes httplib drop the connection, 2000 bytes
                               // short of the announced length.
                               if (offset >= 3000) return false;
                               sink.write(archive_.data(), 3000);
                               return true;
                             });
  });
  auto cut = Download();
  ASSERT_FALSE(cut);
  EXPECT_EQ(OnDisk(), archive_.substr(0, 3000));
  ASSERT_TRUE(Download());
  EXPECT_EQ(OnDisk(), archive_);
}

}  // namespace
}  // namespace talmora::transfer
