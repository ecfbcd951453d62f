/*
 * Splits a URI reference into parts, joins parts into text and resolves one reference against
 * another. ParseUri cuts off scheme, fragment, query and authority in that order and keeps the
 * rest as the path; a part that breaks its rule ends the parse with nothing. The parts stay
 * escaped, so FormatUri joins them without encoding. ResolveReference works on two parsed values
 * and chooses each part from one or the other. EncodeStrayBytes stands apart and works on raw
 * text, before any parsing.
 */
#include "net/uri.h"

#include <cstring>
#include <vector>

namespace talmora::net {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// strchr also finds the terminator, so without the first test a NUL byte would count as a
// delimiter.
bool IsSubDelim(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }

// Whether every character of `text` is allowed by `allowed` or is a complete percent escape.
template <typename Allowed>
bool AllOf(std::string_view text, Allowed allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 equals the size
      // 3, so the escape is refused.
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

bool IsPathChar(char c) {  // pchar without the escapes, and the segments' "/"
  return IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@' || c == '/';
}
bool IsQueryChar(char c) { return IsPathChar(c) || c == '?'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  // Setting bit 0x20 lowers a letter, so "F" and "f" both give 15. The result has a meaning only
  // for characters that IsHex accepts.
  return (c | 0x20) - 'a' + 10;
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet, without leading zeros; `out` is written
// only when the text is one.
bool ParseIPv4(std::string_view text, unsigned char* out) {
  unsigned char octets[4];
  int octet = 0;
  size_t start = 0;
  // The loop runs one step past the last character, so the end of the text closes the final octet
  // as a dot would.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.') continue;
    std::string_view part = text.substr(start, i - start);
    // This test comes before the store below, because a fifth part would be written past the
    // array. The length limit also keeps the value at 999 or less.
    if (octet == 4 || part.empty() || part.size() > 3) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    octets[octet++] = static_cast<unsigned char>(value);
    start = i + 1;
  }
  if (octet != 4) return false;
  std::memcpy(out, octets, 4);
  return true;
}

// The IPv6address rule: eight groups, or fewer around one "::", the last two possibly an IPv4
// address. `out` is written only when the text is one.
bool ParseIPv6(std::string_view text, unsigned char* out) {
  // Bytes left of "::" go to one list and bytes right of it to the other, with `groups` pointing
  // at the side being filled. Without "::" everything lands in `before`.
  std::vector<unsigned char> before, after;
  std::vector<unsigned char>* groups = &before;
  bool elided = false;
  size_t pos = 0;
  if (text.starts_with("::")) {
    elided = true;
    groups = &after;
    pos = 2;
  } else if (text.starts_with(":")) {
    return false;
  }
  while (pos < text.size()) {
    size_t end = text.find(':', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view token = text.substr(pos, end - pos);
    if (token.find('.') != std::string_view::npos) {
      unsigned char v4[4];
      // The IPv4 form is accepted only as the last token, and its four bytes take the room of two
      // groups.
      if (end != text.size() || !ParseIPv4(token, v4)) return false;
      groups->insert(groups->end(), v4, v4 + 4);
    } else {
      // A third colon in a row leaves an empty token, so "1:::2" is refused here.
      if (token.empty() || token.size() > 4) return false;
      int value = 0;
      for (char c : token) {
        if (!IsHex(c)) return false;
        value = value * 16 + HexValue(c);
      }
      // Each group is stored high byte first: "1a2" is 0x01a2 and gives 0x01, then 0xa2.
      groups->push_back(static_cast<unsigned char>(value >> 8));
      groups->push_back(static_cast<unsigned char>(value & 0xff));
    }
    pos = end;
    if (pos == text.size()) break;
    // The position is on the colon that ended the token. A second colon makes it "::", allowed
    // once, since the sizes of two gaps could not be told apart.
    if (pos + 1 < text.size() && text[pos + 1] == ':') {
      if (elided) return false;
      elided = true;
      groups = &after;
      pos += 2;
    } else {
      pos += 1;
      if (pos == text.size()) return false;  // a single ":" at the end
    }
  }
  const size_t bytes = before.size() + after.size();
  // The "::" must stand for at least one group of two bytes, so at most 14 may be written around
  // it; without it all 16 are needed.
  if (elided ? bytes > 14 : bytes != 16) return false;
  // An empty side may have no storage at all, and memcpy takes no null pointer even for 0 bytes.
  std::memset(out, 0, 16);
  if (!before.empty()) std::memcpy(out, before.data(), before.size());
  // The right side is aligned to the end and the gap stays zero: "fe80::1" gives fe 80, thirteen
  // zero bytes and 01.
  if (!after.empty()) std::memcpy(out + 16 - after.size(), after.data(), after.size());
  return true;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool IsIPvFuture(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  size_t dot = text.find('.');
  // A dot at index 1 means no hex digit follows the "v", and a dot at the end means no text
  // follows it, so "v.ab" and "v1a." both fail.
  if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) return false;
  for (size_t i = 1; i < dot; ++i) {
    if (!IsHex(text[i])) return false;
  }
  for (size_t i = dot + 1; i < text.size(); ++i) {
    char c = text[i];
    if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':') return false;
  }
  return true;
}

// Fills the user information, host, host kind, address bytes and port from the text between "//"
// and the path. After a failure some of these may already be set, so the caller must drop the
// whole Uri, as ParseUri does.
bool ParseAuthority(std::string_view authority, Uri& uri) {
  // The first "@" ends the user information. A second one falls into the host, whose character set
  // excludes it, so "a@b@c" is refused.
  if (size_t at = authority.find('@'); at != std::string_view::npos) {
    std::string_view user_info = authority.substr(0, at);
    if (!AllOf(user_info, [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; }))
      return false;
    uri.user_info = std::string(user_info);
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  bool has_port = false;
  if (authority.starts_with("[")) {
    // The brackets are matched before any search for a port, because colons inside an IPv6 literal
    // do not start one.
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view literal = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      has_port = true;
      port = after.substr(1);
    }
    if (ParseIPv6(literal, uri.address.data())) {
      uri.host_kind = UriHost::kIPv6;
    } else if (IsIPvFuture(literal)) {
      uri.host_kind = UriHost::kIPvFuture;
    } else {
      return false;
    }
    uri.host = std::string(literal);
  } else {
    size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port = authority.substr(colon + 1);
    }
    if (!AllOf(host, [](char c) { return IsUnreserved(c) || IsSubDelim(c); })) return false;
    uri.host = std::string(host);
    if (ParseIPv4(host, uri.address.data())) uri.host_kind = UriHost::kIPv4;
  }
  if (has_port) {
    for (char c : port) {
      if (!IsDigit(c)) return false;
    }
    // The port may be empty, as in "host:", and is then stored as an empty string, so FormatUri
    // writes the colon back.
    uri.port = std::string(port);
  }
  return true;
}

bool ValidScheme(std::string_view scheme) {
  if (scheme.empty() || !IsAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Cuts from the last slash on. With no slash left the output becomes empty, so surplus ".." steps
// at the root have no effect.
void RemoveLastSegment(std::string& output) {
  size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// Section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // For "/a/b/../c", "/a" and "/b" move to the output, "/../" shrinks to "/" and takes "/b" back
  // out, and "/c" follows, giving "/a/c".
  std::string input(path), output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.erase(0, 3);
    } else if (input.starts_with("./")) {
      input.erase(0, 2);
    } else if (input.starts_with("/./")) {
      // The second slash stays, because it begins the next segment.
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.erase(0, 3);
      RemoveLastSegment(output);
    } else if (input == "/..") {
      input = "/";
      RemoveLastSegment(output);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // Searching from index 1 skips the segment's own leading slash, so at least one character
      // moves each time and the loop ends.
      size_t end = input.find('/', 1);
      if (end == std::string::npos) end = input.size();
      output.append(input, 0, end);
      input.erase(0, end);
    }
  }
  return output;
}

// The host's text, kind and address bytes must travel together, since FormatUri decides on
// brackets by the kind.
void CopyAuthority(const Uri& from, Uri& to) {
  to.has_authority = from.has_authority;
  to.user_info = from.user_info;
  to.host = from.host;
  to.host_kind = from.host_kind;
  to.address = from.address;
  to.port = from.port;
}

}  // namespace

std::optional<Uri> ParseUri(std::string_view text) {
  Uri uri;
  std::string_view rest = text;
  // A colon ends a scheme only when no "/", "?" or "#" comes before it, so "a/b:c" is a path
  // without a scheme.
  if (size_t colon = rest.find_first_of(":/?#");
      colon != std::string_view::npos && rest[colon] == ':' && ValidScheme(rest.substr(0, colon))) {
    uri.scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The fragment is cut before the query, because a "?" after the "#" belongs to the fragment.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!AllOf(fragment, IsQueryChar)) return std::nullopt;
    uri.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    if (!AllOf(query, IsQueryChar)) return std::nullopt;
    uri.query = std::string(query);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // The path keeps the slash that ends the authority, so after an authority it is either empty
    // or starts with "/".
    size_t slash = rest.find('/');
    if (!ParseAuthority(rest.substr(0, slash), uri)) return std::nullopt;
    uri.has_authority = true;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!AllOf(rest, IsPathChar)) return std::nullopt;
  // A relative path's first segment cannot hold ":" (it would read as a scheme).
  if (!uri.scheme && !uri.has_authority && !rest.starts_with("/") &&
      rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  uri.path = std::string(rest);
  return uri;
}

// A part that is present but empty still gets its mark: "a?" comes back as "a?", not "a".
std::string FormatUri(const Uri& uri) {
  std::string text;
  if (uri.scheme) text += *uri.scheme + ":";
  if (uri.has_authority) {
    text += "//";
    if (uri.user_info) text += *uri.user_info + "@";
    const bool bracketed = uri.host_kind == UriHost::kIPv6 || uri.host_kind == UriHost::kIPvFuture;
    text += bracketed ? "[" + uri.host + "]" : uri.host;
    if (uri.port) text += ":" + *uri.port;
  }
  text += uri.path;
  if (uri.query) text += "?" + *uri.query;
  if (uri.fragment) text += "#" + *uri.fragment;
  return text;
}

std::optional<Uri> ResolveReference(const Uri& base, const Uri& reference) {
  if (!base.scheme) return std::nullopt;
  Uri target;
  if (reference.scheme) {
    target = reference;
    target.path = RemoveDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  // The fragment comes from the reference alone; the base's is dropped even when the path is
  // inherited.
  target.fragment = reference.fragment;
  if (reference.has_authority) {
    CopyAuthority(reference, target);
    target.path = RemoveDotSegments(reference.path);
    target.query = reference.query;
    return target;
  }
  CopyAuthority(base, target);
  // An empty path keeps the base's path, and its query too unless the reference brings one: "?x=1"
  // against "/a?y=2" gives "/a?x=1".
  if (reference.path.empty()) {
    target.path = base.path;
    target.query = reference.query ? reference.query : base.query;
    return target;
  }
  target.query = reference.query;
  if (reference.path.starts_with("/")) {
    target.path = RemoveDotSegments(reference.path);
  } else if (base.has_authority && base.path.empty()) {  // section 5.2.3's merge
    target.path = RemoveDotSegments("/" + reference.path);
  } else {
    // The reference replaces what follows the base's last slash: "c" against "/a/b" gives "/a/c".
    size_t slash = base.path.rfind('/');
    std::string merged = slash == std::string::npos
                             ? reference.path
                             : base.path.substr(0, slash + 1) + reference.path;
    target.path = RemoveDotSegments(merged);
  }
  return target;
}

std::string EncodeStrayBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // "%" is not in the list, so escapes already present are not encoded twice. A space, 0x20,
    // becomes "%20".
    if (byte <= 0x20 || byte >= 0x7f || std::strchr("<>\"\\^`{|}", c) != nullptr) {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xf];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

}  // namespace talmora::net
