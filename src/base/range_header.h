// The "Range" header of an HTTP request, as our loopback servers (the publisher's, the tests')
// answer it: one byte range, in one of three forms. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talmora {

// Bytes [first, end) of a body.
struct ByteRange {
  int64_t first = 0;
  int64_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

// The range `header` asks of a body of `size` bytes: "bytes=N-" (from N to the end),
// "bytes=N-M" (N to M, both included; an M past the end stops at the end) or "bytes=-N" (the
// last N bytes; all of a shorter body). Nothing when it cannot be served, which the servers
// answer with 416: another unit, several ranges, anything but plain decimal digits where a
// number belongs, M before N, a range that starts at or past the end, an empty suffix.
std::optional<ByteRange> ParseRangeHeader(std::string_view header, int64_t size);

}  // namespace talmora
