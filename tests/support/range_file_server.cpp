/*
 * Answers each request with a file under the root, whole or as the one range asked for, and
 * records what was asked and how many body bytes went out. Respond runs on the thread of the
 * RawHttpServer while the test calls the other methods, so the mutex guards the records and the
 * pending cut. The callback and the file read come before the lock, so on_request may itself call
 * bytes, ranges or CutOnce.
 */
#include "support/range_file_server.h"

#include <fstream>
#include <sstream>

#include "base/range_header.h"

namespace talmora::testing {
namespace {

std::string Decode(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      out.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

}  // namespace

RangeFileServer::RangeFileServer(std::string root, Options options)
    : root_(std::move(root)),
      options_(options),
      server_([this](const std::string& request) { return Respond(request); }) {}

int64_t RangeFileServer::bytes(const std::string& part) const {
  std::lock_guard lock(mutex_);
  int64_t total = 0;
  for (const auto& [path, count] : bytes_) {
    if (path.find(part) != std::string::npos) total += count;
  }
  return total;
}

std::vector<std::string> RangeFileServer::ranges(const std::string& part) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& [path, range] : requests_) {
    if (path.find(part) != std::string::npos) found.push_back(range);
  }
  return found;
}

void RangeFileServer::CutOnce(const std::string& part, int64_t offset) {
  std::lock_guard lock(mutex_);
  // Replaces a cut that is still pending.
  cut_ = {part, offset};
}

std::string RangeFileServer::Respond(const std::string& request) {
  std::istringstream line(request.substr(0, request.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  const std::string path = Decode(target.substr(0, target.find('?')));
  const std::string range_header = HeaderValue(request, "Range");
  if (options_.on_request) options_.on_request(path);
  std::ifstream file(root_ + path, std::ios::binary);
  std::string content;
  if (file && path.find("..") == std::string::npos) {
    std::ostringstream all;
    all << file.rdbuf();
    content = all.str();
  }
  std::lock_guard lock(mutex_);
  // Recorded before the outcome is known, so requests for missing files show up in ranges() too.
  requests_.emplace_back(path, range_header);
  if (!file || path.ends_with("/")) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  const auto size = static_cast<int64_t>(content.size());
  int64_t from = 0, to = size;
  std::string head = "HTTP/1.1 200 OK\r\n";
  // The count moves only for range requests under a limit: with a limit of 1 the first sees 0 < 1
  // and gets its range, the second sees 1 < 1 and gets the whole file.
  const bool answer_range =
      options_.ranges && !range_header.empty() &&
      (options_.ranges_answered < 0 || ranges_answered_[path]++ < options_.ranges_answered);
  if (answer_range) {
    auto range = ParseRangeHeader(range_header, size);
    if (!range) {
      return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
             std::to_string(size) + "\r\nContent-Length: 0\r\n\r\n";
    }
    // `to` is exclusive but the header's last byte is inclusive: 100 to 200 of 1000 is sent as
    // "bytes 100-199/1000" with length 100.
    from = range->first;
    to = range->end;
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(to - 1) + "/" + std::to_string(size) + "\r\n";
  }
  head += "Content-Length: " + std::to_string(to - from) + "\r\nConnection: close\r\n\r\n";
  int64_t end = to;
  // The offset counts from the start of the file, not of the range: a cut at 150 in 100 to 200
  // sends 50 of the 100 bytes announced, and is then used up.
  if (cut_ && path.find(cut_->first) != std::string::npos && cut_->second >= from &&
      cut_->second < to) {
    end = cut_->second;
    cut_.reset();
  }
  bytes_[path] += end - from;
  return head + content.substr(static_cast<size_t>(from), static_cast<size_t>(end - from));
}

}  // namespace talmora::testing
