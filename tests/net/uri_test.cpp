// URI references: the grammar's edges, and the resolution examples of RFC 3986 section 5.4.
#include "net/uri.h"

#include <gtest/gtest.h>

namespace talmora::net {
namespace {

TEST(Uri, ParsesTheGrammarsPartsAndRefusesWhatBreaksIt) {
  struct Case {
    std::string text;
    // When this is false the remaining fields are not looked at, so the refused texts leave them
    // empty.
    bool valid;
    std::string scheme, host, port, path;
    UriHost kind = UriHost::kName;
  } cases[] = {
      {"https://Example.COM:8443/a/b", true, "https", "Example.COM", "8443", "/a/b"},
      {"http://127.0.0.1/", true, "http", "127.0.0.1", "", "/", UriHost::kIPv4},
      {"http://127.0.0.01/", true, "http", "127.0.0.01", "", "/", UriHost::kName},
      {"http://256.0.0.1/", true, "http", "256.0.0.1", "", "/", UriHost::kName},
      {"http://[::1]:80/x", true, "http", "::1", "80", "/x", UriHost::kIPv6},
      {"http://[::ffff:127.0.0.1]/", true, "http", "::ffff:127.0.0.1", "", "/", UriHost::kIPv6},
      {"http://[v1.a:b]/", true, "http", "v1.a:b", "", "/", UriHost::kIPvFuture},
      {"http://h:/", true, "http", "h", "", "/"},
      {"//h/p", true, "", "h", "", "/p"},
      {"a/b:c", true, "", "", "", "a/b:c"},
      {"http://h/%7e?q=1", true, "http", "h", "", "/%7e"},
      {"http://[::1/", false, "", "", "", ""},
      {"http://[1:2:3:4:5:6:7:8:9]/", false, "", "", "", ""},
      {"http://[1::2::3]/", false, "", "", "", ""},
      {"http://h:8x/", false, "", "", "", ""},
      {"http://a@b@c/", false, "", "", "", ""},
      {"http://h/a b", false, "", "", "", ""},
      {"http://h/%zz", false, "", "", "", ""},
      {"http://h/%4", false, "", "", "", ""},
      {"a:b/c:d", true, "a", "", "", "b/c:d"},
      {"1a:b", false, "", "", "", ""},
      {":x", false, "", "", "", ""},
      {"http://h/#a#b", false, "", "", "", ""},
      {"http://h/p?x#y?z/", true, "http", "h", "", "/p"},
  };
  for (const auto& c : cases) {
    auto uri = ParseUri(c.text);
    ASSERT_EQ(uri.has_value(), c.valid) << c.text;
    // A text refused as expected has no parts to compare.
    if (!uri) continue;
    EXPECT_EQ(uri->scheme.value_or(""), c.scheme) << c.text;
    EXPECT_EQ(uri->host, c.host) << c.text;
    EXPECT_EQ(uri->port.value_or(""), c.port) << c.text;
    EXPECT_EQ(uri->path, c.path) << c.text;
    EXPECT_EQ(uri->host_kind, c.kind) << c.text;
    // Writing back must restore the input exactly, including what the parts above do not show: the
    // colon of an empty port, the brackets of an IP literal, the query and the fragment, and the
    // case of the host.
    EXPECT_EQ(FormatUri(*uri), c.text) << "written back as it was read";
  }
}

TEST(Uri, ReadsTheAddressesOfIpHosts) {
  // An IPv4 address fills the array from its start, so index 1 holds the second number of
  // 127.1.2.3.
  EXPECT_EQ(ParseUri("http://127.1.2.3/")->address[1], 1);
  auto mapped = ParseUri("http://[::ffff:127.0.0.1]/");
  // The mapped form is ten zero bytes, then ff ff at 10 and 11, then the four IPv4 numbers at 12
  // to 15.
  EXPECT_EQ(mapped->address[10], 0xff);
  EXPECT_EQ(mapped->address[12], 127);
  EXPECT_EQ(mapped->address[15], 1);
  auto full = ParseUri("http://[1:2:3:4:5:6:7:abcd]/");
  // Each group takes two bytes, high byte first: abcd puts ab at 14 and cd at 15, and the leading
  // group 1 becomes 00 01, so index 1 holds the 1.
  EXPECT_EQ(full->address[14], 0xab);
  EXPECT_EQ(full->address[1], 1);
}

TEST(Uri, ResolvesTheReferencesOfTheStandardsExamples) {
  // A relative path replaces what follows the base's last slash, so "g" joins /b/c/ and "d;p" is
  // dropped. "../../../g" gives /b/c/../../../g, where the surplus step up stops at the root and
  // leaves /g. "?y" keeps the base path, and an empty reference keeps its query too.
  const auto base = ParseUri("http://a/b/c/d;p?q").value();
  struct Case {
    std::string reference, resolved;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) {
    auto reference = ParseUri(c.reference);
    ASSERT_TRUE(reference) << c.reference;
    // The reference is parsed by itself first. "http:g" thus arrives with a scheme and is taken as
    // it stands, even though the scheme equals the base's.
    auto resolved = ResolveReference(base, *reference);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(FormatUri(*resolved), c.resolved) << c.reference;
  }
  // A path-less base gains the root before a relative path; a relative base resolves nothing.
  EXPECT_EQ(FormatUri(*ResolveReference(*ParseUri("https://h:1"), *ParseUri("x"))),
            "https://h:1/x");
  // The base has no scheme, so no absolute URI could come out of it; the result is empty rather
  // than a relative path.
  EXPECT_FALSE(ResolveReference(*ParseUri("/a/b"), *ParseUri("c")));
  // Without an authority the dot segments go as section 5.2.4 says, a rootless path included.
  EXPECT_EQ(FormatUri(*ResolveReference(*ParseUri("a:b/c"), *ParseUri("../x"))), "a:/x");
  // Merging gives "/b/..": the final ".." removes "b" and leaves the slash, so the path ends as
  // "/" and not as empty.
  EXPECT_EQ(FormatUri(*ResolveReference(*ParseUri("a:/b/c"), *ParseUri(".."))), "a:/");
}

TEST(Uri, EncodesOnlyTheBytesNoUriMayHold) {
  // The work goes byte by byte: é is two bytes in UTF-8 and becomes %C3%A9. A percent sign stays
  // as it is, so %41 is neither decoded nor encoded a second time, and # keeps its role as a
  // delimiter.
  EXPECT_EQ(EncodeStrayBytes("/a b/\xc3\xa9?x=<1>&y=%41#\"|"),
            "/a%20b/%C3%A9?x=%3C1%3E&y=%41#%22%7C");
  // Delimiters and unreserved characters must come back unchanged, since encoding one of them
  // could change what the URI means.
  EXPECT_EQ(EncodeStrayBytes("https://h/a-b_c.d~!$&'()*+,;=:@?/"),
            "https://h/a-b_c.d~!$&'()*+,;=:@?/");
}

}  // namespace
}  // namespace talmora::net
