// The TUF client's only way to the network. Tests and the launcher plug in their own transport.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::tuf {

// Recognisable through wrapping: the server answered that the file is not there (403 or 404).
extern const Error kRemoteFileMissing;

// The error for an unsuccessful HTTP status, carrying the status code and the URL.
Error UnsuccessfulDownload(long status, const std::string& url);

// The error of a file, metadata or target, that is longer than the client allows.
extern const Error kExceedsSizeLimit;

class Fetcher {
 public:
  virtual ~Fetcher() = default;

  // Streams the body of a successful response to `sink`, failing with kExceedsSizeLimit as soon
  // as more than `max_length` bytes arrive, whatever the transport: the limit is the client's
  // defence against endless data, so no transport can leave it out.
  Status Fetch(const std::string& url, int64_t max_length,
               const std::function<Status(std::string_view)>& sink);

  // The whole body, within the same limit.
  Result<std::string> FetchBytes(const std::string& url, int64_t max_length);

 protected:
  // The transport: streams the body of a successful response to `sink`; an unsuccessful status
  // is UnsuccessfulDownload. An error from `sink` stops the transfer and is returned as it is.
  virtual Status Transfer(const std::string& url,
                          const std::function<Status(std::string_view)>& sink) = 0;
};

}  // namespace talmora::tuf
