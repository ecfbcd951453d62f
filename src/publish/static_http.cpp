/*
 * Serves files below a directory over HTTP on the loopback address, whole or as one byte range.
 * ServeDirectory resolves the allowed prefixes once, then each request resolves its own path,
 * compares it with them and streams from an open handle. The call blocks while the server runs,
 * which is why the handlers can refer to its arguments and locals.
 */
#include "publish/static_http.h"

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/range_header.h"
#include "platform/files.h"

namespace talmora::publish {

namespace {

bool PrivateName(const std::string& name) {
  return name.ends_with(".pem") || name.ends_with(".key");
}

}  // namespace

bool ServeDirectory(const std::string& root_text, int port, const std::function<void(int)>& ready,
                    const std::vector<std::string>& only,
                    const std::function<void(const std::string&, size_t)>& sent_bytes) {
  std::error_code error;
  const std::filesystem::path root = std::filesystem::canonical(root_text, error);
  if (error) return false;
  // Prefixes of what may be served, after every link and ".." is resolved.
  std::vector<std::string> allowed;
  // The closing slash stops a folder named targets from also admitting targets-old.
  if (only.empty()) allowed.push_back(root.string() + "/");
  for (const auto& sub : only) {
    auto canonical = std::filesystem::canonical(root / sub, error);
    // An entry of `only` that does not exist is dropped; if none resolves, the list is empty and
    // each request gets 404.
    if (!error) allowed.push_back(canonical.string() + "/");
  }
  httplib::Server server;
  // As production servers do; without it Nagle's algorithm adds 40 ms to small answers.
  server.set_tcp_nodelay(true);
  server.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    std::error_code ignored;
    std::filesystem::path file =
        std::filesystem::weakly_canonical(root / req.matches[1].str(), ignored);
    const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& prefix) {
      return file.string().starts_with(prefix);
    });
    if (!inside || (!only.empty() && PrivateName(file.filename().string()))) {
      res.status = 404;
      return;
    }
    auto opened = platform::OpenFile(file.string(), platform::Open::kRead);
    // Type and size come from the open handle, so they belong to the file being sent even if its
    // path is replaced meanwhile.
    auto info = opened ? platform::Stat(opened->get(), file.string()) : Fail(opened.error());
    if (!info || !info->regular) {
      res.status = 404;
      return;
    }
    // Closed when the last piece of the answer has been sent.
    auto handle = std::make_shared<platform::FileHandle>(std::move(*opened));
    const size_t size = static_cast<size_t>(info->size);
    size_t offset = 0;
    size_t end = size;
    if (req.has_header("Range")) {
      const auto range = ParseRangeHeader(req.get_header_value("Range"), info->size);
      if (!range) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      offset = static_cast<size_t>(range->first);
      end = static_cast<size_t>(range->end);
      const_cast<httplib::Request&>(req).ranges.clear();  // answered here, not by the library
      res.status = 206;
      // `end` is one past the last byte while the header names the last byte itself: offset 100
      // and end 200 in a 1000-byte file give "bytes 100-199/1000" and a body of 100 bytes.
      res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                          std::to_string(end - 1) + "/" + std::to_string(size));
    }
    if (end == offset) {
      // A content provider of no bytes would go out with neither a length nor chunks, and a
      // client keeping the connection would wait for an end that never comes.
      res.set_content(std::string(), "application/octet-stream");
      return;
    }
    res.set_content_provider(
        end - offset, "application/octet-stream",
        [handle, offset, path = file.string(), &sent_bytes](size_t at, size_t length,
                                                            httplib::DataSink& sink) {
          // The library calls again until the whole length is sent, and each call reads at most 1
          // MiB. `at` counts from the start of the answer, so with offset 100 an `at` of 50 reads
          // from file position 150.
          const int64_t want = static_cast<int64_t>(std::min<size_t>(length, 1 << 20));
          auto sent = platform::ReadAt(handle->get(), static_cast<int64_t>(offset + at), want, path,
                                       [&](std::string_view chunk) -> Status {
                                         if (!sink.write(chunk.data(), chunk.size())) {
                                           return Fail("client gone");
                                         }
                                         // Only bytes the sink accepted are reported, so a broken
                                         // transfer counts just what went out before it.
                                         if (sent_bytes) sent_bytes(path, chunk.size());
                                         return {};
                                       });
          return sent.has_value();
        });
  });
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return false;
  // The port is bound by now, so a request for port 0 reports the real number. `ready` must return
  // before requests are answered, as listening starts after it on this same thread.
  ready(bound);
  return server.listen_after_bind();
}

}  // namespace talmora::publish
