// URI references as RFC 3986 writes them: strict parsing of the grammar (no repair of spaces or
// stray characters), recomposition, and the resolution of a reference against a base URI (its
// strict algorithm, dot segments removed). One implementation for every platform, so that the
// repository URL rule and the redirect rule decide the same everywhere. Pure and safe from any
// thread; the texts keep their percent-encoding and case as written.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talmora::net {

enum class UriHost {
  kName,       // reg-name (possibly empty)
  kIPv4,       // dotted decimal, in `address[0..3]`
  kIPv6,       // in `address`; `host` without the brackets
  kIPvFuture,  // "v1.xyz"; `host` without the brackets
};

struct Uri {
  std::optional<std::string> scheme;  // absent: a relative reference
  bool has_authority = false;         // "//" was written
  std::optional<std::string> user_info;
  std::string host;
  UriHost host_kind = UriHost::kName;
  std::array<unsigned char, 16> address{};
  std::optional<std::string> port;  // digits, possibly none
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// A URI-reference (absolute or relative); nothing when `text` breaks the grammar.
std::optional<Uri> ParseUri(std::string_view text);

// The reference written back (section 5.3's recomposition).
std::string FormatUri(const Uri& uri);

// `reference` resolved against `base`, which must have a scheme; nothing otherwise.
std::optional<Uri> ResolveReference(const Uri& base, const Uri& reference);

// Percent-encodes the bytes no URI may hold (controls, space, non-ASCII, and "<>\"\\^`{|}"), as
// servers' Location headers sometimes carry them; everything else is left as it is.
std::string EncodeStrayBytes(std::string_view text);

}  // namespace talmora::net
