// Our URI reader against uriparser, which the repository URL rule used before: over the inputs
// where readers of RFC 3986 tend to differ, both must accept the same texts, see the same parts
// and resolve references to the same URI.
#include <gtest/gtest.h>
#include <uriparser/Uri.h>

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <string>

#include "net/uri.h"

namespace talmora::net {
namespace {

// What uriparser makes of `text`, in our terms; nothing when it refuses it.
struct Theirs {
  std::optional<std::string> scheme, user_info, port, query, fragment;
  std::string host;
  UriHost kind = UriHost::kName;
  // Stays all zero unless the host is an IPv4 or IPv6 address, and an IPv4 address fills just the
  // first four bytes. The test compares all sixteen, so our reader must leave the unused ones zero
  // as well.
  std::array<unsigned char, 16> address{};
  std::string written;
};

std::optional<std::string> Part(const UriTextRangeA& range) {
  // A range is a pair of pointers into the parsed text. A null start means that the part is
  // absent, while two equal pointers give an empty string.
  if (range.first == nullptr) return std::nullopt;
  return std::string(range.first, range.afterLast);
}

std::string Written(const UriUriA& uri) {
  int length = 0;
  if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS) return "<unwritable>";
  // The length that uriparser reports leaves out the terminating zero. The buffer gets one more
  // character for it, the write is told of length + 1, and the resize below cuts the zero off
  // again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  uriToStringA(text.data(), &uri, length + 1, nullptr);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Owns what uriparser allocates for one parsed text. The ranges in `uri` point into the characters
// of that text, so the string given to the constructor must outlive this object.
struct Parsed {
  UriUriA uri{};
  bool ok = false;
  explicit Parsed(const std::string& text) {
    const char* error = nullptr;
    ok = uriParseSingleUriA(&uri, text.c_str(), &error) == URI_SUCCESS;
  }
  ~Parsed() {
    // Only a successful parse leaves members that this object has to release.
    if (ok) uriFreeUriMembersA(&uri);
  }
};

std::optional<Theirs> Uriparser(const std::string& text) {
  // `parsed` lives until the function returns, and Part copies each range into a string of its
  // own, so the result does not depend on `text` or on the parser's memory.
  Parsed parsed(text);
  if (!parsed.ok) return std::nullopt;
  const UriUriA& uri = parsed.uri;
  Theirs theirs;
  theirs.scheme = Part(uri.scheme);
  theirs.user_info = Part(uri.userInfo);
  theirs.port = Part(uri.portText);
  theirs.query = Part(uri.query);
  theirs.fragment = Part(uri.fragment);
  // Our Uri holds the host as a plain string, so an absent host is turned into an empty one here
  // to be comparable.
  theirs.host = Part(uri.hostText).value_or("");
  // At most one of the three kinds of host data is expected to be set; with none of them the kind
  // stays kName, also for a URI without a host.
  if (uri.hostData.ip4 != nullptr) {
    theirs.kind = UriHost::kIPv4;
    std::memcpy(theirs.address.data(), uri.hostData.ip4->data, 4);
  } else if (uri.hostData.ip6 != nullptr) {
    theirs.kind = UriHost::kIPv6;
    std::memcpy(theirs.address.data(), uri.hostData.ip6->data, 16);
  } else if (uri.hostData.ipFuture.first != nullptr) {
    theirs.kind = UriHost::kIPvFuture;
    // The dereference is covered by the check on the same range just above.
    theirs.host = *Part(uri.hostData.ipFuture);
  }
  theirs.written = Written(uri);
  return theirs;
}

// uriparser writes an IPv6 host from its bytes, every group in four digits; ours keeps the text.
std::string WrittenAsUriparserDoes(const Uri& uri) {
  // Other kinds of host need no change. For an IPv6 host the text is rebuilt from the address: ::1
  // becomes 0000:0000:0000:0000:0000:0000:0000:0001.
  if (uri.host_kind != UriHost::kIPv6) return FormatUri(uri);
  Uri expanded = uri;
  expanded.host.clear();
  // Takes two bytes per group, with a colon before each group but the first. FormatUri adds the
  // brackets, because the copy keeps its host_kind.
  for (size_t i = 0; i < 16; i += 2) {
    expanded.host +=
        fmt::format("{}{:02x}{:02x}", i == 0 ? "" : ":", uri.address[i], uri.address[i + 1]);
  }
  return FormatUri(expanded);
}

std::optional<std::string> UriparserResolve(const std::string& base, const std::string& reference) {
  // Both must stay alive until `resolved` has been written out, since its ranges can point into
  // their texts.
  Parsed parsed_base(base), parsed_reference(reference);
  if (!parsed_base.ok || !parsed_reference.ok) return std::nullopt;
  UriUriA resolved;
  // uriparser takes the reference before the base, the reverse of the order in this function's own
  // parameters.
  if (uriAddBaseUriA(&resolved, &parsed_reference.uri, &parsed_base.uri) != URI_SUCCESS) {
    return std::nullopt;
  }
  // The string is made before the members are freed, because Written reads through them.
  std::string text = Written(resolved);
  uriFreeUriMembersA(&resolved);
  return text;
}

const char* const kTrickyTexts[] = {
    "https://releases.example.com/metadata",
    "HTTPS://Releases.Example.COM:8443/Meta%2Fdata",
    "https://",
    "https:///metadata",
    "https://:443/",
    "https://h:",
    "https://h:99999999/",
    "https://h:-1/",
    "https://h:+1/",
    "http://user@127.0.0.1/",
    "http://u:p:q@h/",
    "http://@h/",
    "http://a@b@c/",
    "http://h@/",
    "http://127.0.0.1/",
    "http://127.0.0.1.example/",
    "http://127.0.0.01/",
    "http://127.0.0/",
    "http://127.1/",
    "http://255.255.255.255/",
    "http://256.1.1.1/",
    "http://1.2.3.4./",
    "http://[::1]/",
    "http://[::]/",
    "http://[::1]:8080",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[::ffff:127.0.0.1]/",
    "http://[::ffff:127.0.0.256]/",
    "http://[::127.0.0.1]/",
    "http://[1:2:3:4:5:6:7::]/",
    "http://[::2:3:4:5:6:7:8]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[1:2:3:4:5:6:7::8]/",
    "http://[1::2::3]/",
    "http://[12345::]/",
    "http://[::1%25eth0]/",
    "http://[:1]/",
    "http://[1:]/",
    "http://[1:2:3:4:5:6:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:1.2.3.4]/",
    "http://[1.2.3.4::]/",
    "http://[v1.x]/",
    "http://[V1F.a:b!]/",
    "http://[v.x]/",
    "http://[v1.]/",
    "http://[vg.x]/",
    "http://[::1]x/",
    "http://[::1/",
    "http://::1]/",
    "http://h/a b",
    "http://h/a%20b",
    "http://h/%",
    "http://h/%4",
    "http://h/%4G",
    "http://h/[x]",
    "http://h/?[x]",
    "http://h/p?",
    "http://h/p#",
    "http://h/p?a?b/c#d?e/f",
    "http://h/p#a#b",
    "http://h/p?a#b#c",
    "http://h\\p",
    "http://h/é",
    "http://exa mple.com/",
    "http://h/a:b@c/d!$&'()*+,;=",
    "http://h/~-._",
    "http://h%41/",
    "http://h_x.y-z~/",
    "http://h!$&'()*+,;=/",
    "mailto:user@example.com",
    "urn:isbn:0451450523",
    "a:",
    "a+b.c-d:x",
    "1a:b",
    "a_b:c",
    ":x",
    "",
    "/",
    "//",
    "///",
    "//h",
    "//h:1/p",
    "releases.example.com/metadata",
    "a/b:c",
    "a:b/c",
    "./a:b",
    "?q",
    "#f",
    "..",
    "../a/./b",
};

TEST(UriAgainstUriparser, BothAcceptTheSameTextsAndSeeTheSameParts) {
  for (const char* text : kTrickyTexts) {
    auto ours = ParseUri(text);
    auto theirs = Uriparser(text);
    // A disagreement about acceptance ends the test at that text, as there would be no two sets of
    // parts to compare. Differences in single parts are collected and the loop goes on.
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << text;
    // Here both have refused the text, which counts as agreement.
    if (!ours) continue;
    EXPECT_EQ(ours->scheme, theirs->scheme) << text;
    EXPECT_EQ(ours->user_info, theirs->user_info) << text;
    EXPECT_EQ(ours->host, theirs->host) << text;
    EXPECT_EQ(ours->host_kind, theirs->kind) << text;
    EXPECT_EQ(ours->address, theirs->address) << text;
    EXPECT_EQ(ours->port, theirs->port) << text;
    EXPECT_EQ(ours->query, theirs->query) << text;
    EXPECT_EQ(ours->fragment, theirs->fragment) << text;
    // Compares the written forms after bringing our IPv6 host to uriparser's spelling; without
    // that step an address such as [::1] would differ in text although its bytes agree.
    EXPECT_EQ(WrittenAsUriparserDoes(*ours), theirs->written) << text;
  }
}

// Over the bases a redirect resolves against: an authority and an absolute or empty path. (For a
// base without an authority, uriparser keeps a rootless path rootless and writes "/./" where
// section 5.2.4 gives "/"; ours follows the section, see uri_test.cpp.)
TEST(UriAgainstUriparser, BothResolveReferencesAlike) {
  // The bases vary what merging depends on: an empty path, where a relative reference needs a
  // slash put before it, a path that ends in a slash, one with dot segments of its own, and a
  // query and fragment that must not leak into the result.
  const char* const bases[] = {
      "https://h/a/b/c?q#f", "https://h",      "https://h:8443/",
      "http://[::1]:1/x/y",  "https://u@h/a/", "https://h/a/b/../c/./d",
      "HTTPS://H/a;p/b?",
  };
  // Includes more steps up than the base has segments, empty segments as in "/a//b/../c", names
  // that merely begin or end with dots, and percent-encoded dots, where the two must agree on
  // whether they count as dot segments.
  const char* const references[] = {
      "",
      "x",
      "./x",
      "../x",
      "../../../../x",
      "/x",
      "//o",
      "//o:1/x",
      "//o/../x",
      "?y",
      "#g",
      "x?y#g",
      "https:x",
      "https://o/a/../b",
      "HTTP://O",
      ".",
      "..",
      "./",
      "../",
      "/.",
      "/..",
      "x/.",
      "x/..",
      "a/./b/../../c",
      "/a//b/../c",
      ".//x",
      "x/../../..",
      ";p",
      "%2e%2e/x",
      "..x/.x/x.",
  };
  for (const char* base : bases) {
    for (const char* reference : references) {
      // Both parse results are dereferenced unchecked, so a text added to either list must be a
      // valid URI reference.
      auto ours = ResolveReference(*ParseUri(base), *ParseUri(reference));
      // Gives nothing when a parse or the resolution fails, so the comparison of has_value also
      // catches a text that uriparser alone refuses.
      auto theirs = UriparserResolve(base, reference);
      ASSERT_EQ(ours.has_value(), theirs.has_value()) << base << " + " << reference;
      if (ours) {
        EXPECT_EQ(WrittenAsUriparserDoes(*ours), *theirs) << base << " + " << reference;
      }
    }
  }
}

}  // namespace
}  // namespace talmora::net
