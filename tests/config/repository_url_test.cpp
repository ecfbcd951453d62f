/*
 * Runs validURL over a table of addresses and compares the exact refusal text. Two refusals are
 * kept apart: one for an address that is malformed or carries parts a repository may not have, the
 * other for a well-formed address whose scheme or host is not permitted.
 */
#include "net/repository_url.h"

#include <gtest/gtest.h>

namespace talmora::net {
namespace {

const std::string kInvalid = "invalid repository URL";
const std::string kHttps = "repository requires HTTPS (HTTP loopback needs allow_local_http)";

TEST(ValidURL, Table) {
  struct Case {
    std::string url;
    bool allow_local_http;
    std::string message;  // empty: accepted
  } cases[] = {
      {"https://releases.example.com/metadata", false, ""},
      {"HTTPS://releases.example.com/metadata", false, ""},
      {"https://releases.example.com:8443", false, ""},
      {"http://127.0.0.1:8080/metadata", true, ""},
      {"http://127.200.3.4/", true, ""},
      {"http://localhost/metadata", true, ""},
      {"http://localhost:9000", true, ""},
      {"HTTP://localhost/", true, ""},
      {"http://[::1]:8080/", true, ""},
      {"http://LOCALHOST/metadata", true, kHttps},
      {"http://192.168.1.10/", true, kHttps},
      {"http://10.0.0.1/", true, kHttps},
      {"http://128.0.0.1/", true, kHttps},
      {"http://[::2]/", true, kHttps},
      {"http://localhost.example.com/", true, kHttps},
      {"http://127.0.0.1/", false, kHttps},
      {"http://localhost/", false, kHttps},
      {"ftp://releases.example.com/", true, kHttps},
      {"https://releases.example.com/m?x=1", false, kInvalid},
      {"https://releases.example.com/m?", false, kInvalid},
      {"https://releases.example.com/m#top", false, kInvalid},
      {"https://releases.example.com/m#", false, kInvalid},
      {"https://user@releases.example.com/", false, kInvalid},
      {"https://user:pw@releases.example.com/", false, kInvalid},
      {"https:///metadata", false, kInvalid},
      {"https://", false, kInvalid},
      {"releases.example.com/metadata", false, kInvalid},
      {"", false, kInvalid},
      {"https://exa mple.com/", false, kInvalid},
      {"http://user@127.0.0.1/", true, kInvalid},
  };
  for (const auto& c : cases) {
    auto result = validURL(c.url, c.allow_local_http);
    if (c.message.empty()) {
      EXPECT_TRUE(result) << c.url << ": " << result.error().message();
    } else {
      // Fatal, because the next line reads an error that an accepted address would not have.
      ASSERT_FALSE(result) << c.url;
      EXPECT_EQ(result.error().message(), c.message) << c.url;
    }
  }
}

}  // namespace
}  // namespace talmora::net
