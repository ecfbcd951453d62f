// The HTTP client of the windows-amd64 build against real loopback servers. Its test servers
// cannot live in this process (cpp-httplib has no Windows build here, nor TLS without OpenSSL), so
// they run as support/http_peer, a Linux program that Wine starts as this program's child. The
// cases are those of http_client_test.cpp, over the peer's routes. Its authority goes into the
// machine's root store of the build tree's private Wine prefix: TLS is checked by the system, as
// the client does it everywhere, never turned off.
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/fetched.h"
#include "net/http_client.h"
#include "net/tuf_fetcher.h"
#include "tuf/fetcher.h"

namespace talmora::net {
namespace {

using namespace std::chrono_literals;

// The peer's servers, started once for the whole program; they end with it. Wine gives a Unix
// child none of this process's pipes, so the peer writes its addresses to a file, named to it by
// its Unix path.
class Peer {
 public:
  Peer() {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return;  // not under Wine: no Linux peer to start
    wchar_t temp[MAX_PATH];
    if (::GetTempPathW(MAX_PATH, temp) == 0) return;
    const std::wstring file =
        std::wstring(temp) + L"talmora-http-peer-" + std::to_wstring(::GetCurrentProcessId());
    char* unix_file = unix_name(file.c_str());
    if (unix_file == nullptr) return;
    std::string command = std::string("\"" TALMORA_HTTP_PEER "\" \"") + unix_file + "\"";
    ::HeapFree(::GetProcessHeap(), 0, unix_file);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
      return;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The peer makes two authorities first, which takes a few seconds.
    std::string text;
    for (int tries = 0; tries < 600 && text.empty(); ++tries) {
      std::this_thread::sleep_for(50ms);
      std::ifstream in(std::filesystem::path(file), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      text = content.str();
    }
    file_ = file;  // removed when this program ends, which ends the peer
    const size_t line_end = text.find('\n');
    if (line_end == std::string::npos) return;
    std::string line = text.substr(0, line_end);
    http_ = line.substr(0, line.find(' '));
    line.erase(0, line.find(' ') + 1);
    https_ = line.substr(0, line.find(' '));
    untrusted_https_ = line.substr(line.find(' ') + 1);
    ca_pem_ = text.substr(line_end + 1);
  }

  ~Peer() {
    if (!file_.empty()) ::DeleteFileW(file_.c_str());
  }

  const std::string& http() const { return http_; }
  const std::string& https() const { return https_; }
  const std::string& untrusted_https() const { return untrusted_https_; }
  const std::string& ca_pem() const { return ca_pem_; }

 private:
  std::wstring file_;
  std::string http_, https_, untrusted_https_, ca_pem_;
};

const Peer& ThePeer() {
  static Peer peer;
  return peer;
}

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Makes the peer's authority trusted by the system. Only in a Wine prefix, which belongs to the
// build tree: a real Windows machine's root store is not a test's to change.
bool TrustPeerAuthority() {
  if (!UnderWine()) return false;
  const std::string& pem = ThePeer().ca_pem();
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr)) {
    return false;
  }
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                         nullptr);
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return false;
  const bool added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(store, 0);
  return added;
}

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(ThePeer().http().empty()) << "the peer did not start"; }
  const std::string& http() const { return ThePeer().http(); }
};

class PeerHttpsTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    static const bool trusted = TrustPeerAuthority();
    if (!trusted) GTEST_SKIP() << "a test authority is installed only in a Wine prefix";
  }
  const std::string& https() const { return ThePeer().https(); }
  HttpClient client_{RepositoryRedirectPolicy(false)};
};

TEST_F(PeerHttpsTest, FollowsAnHttpsRedirectWithAQuery) {
  auto fetched = Get(client_, https() + "/redirect?to=" + https() + "/file.txt%3Fsignature=abc");
  ASSERT_TRUE(fetched.status) << fetched.status.error().message();
  EXPECT_EQ(fetched.response.status, 200);
  EXPECT_EQ(fetched.body, "content");
  EXPECT_NE(fetched.response.url.find("signature=abc"), std::string::npos);
}

TEST_F(PeerHttpsTest, RedirectPolicyStopsPlainHttpUserInfoAndTheFifthRedirect) {
  const std::string port = https().substr(https().rfind(':') + 1);
  struct Case {
    std::string location, message;
  } cases[] = {
      {http() + "/file.txt", "repository requires HTTPS (HTTP loopback needs allow_local_http)"},
      {"https://user@localhost:" + port + "/file.txt", "invalid repository URL"},
  };
  for (const auto& c : cases) {
    auto fetched = Get(client_, https() + "/redirect?to=" + c.location);
    ASSERT_FALSE(fetched.status) << c.location;
    EXPECT_TRUE(fetched.status.error().message().ends_with(c.message))
        << fetched.status.error().message();
  }
  auto four = Get(client_, https() + "/hop?left=4");
  ASSERT_TRUE(four.status) << four.status.error().message();
  EXPECT_EQ(four.body, "content");
  auto five = Get(client_, https() + "/hop?left=5");
  ASSERT_FALSE(five.status);
  EXPECT_TRUE(five.status.error().message().ends_with("too many redirects"))
      << five.status.error().message();
}

TEST_F(PeerHttpsTest, UntrustedCertificateIsRefusedInTheOtherPlatformsWords) {
  const std::string url = ThePeer().untrusted_https() + "/file.txt";
  auto fetched = Get(client_, url);
  ASSERT_FALSE(fetched.status);
  EXPECT_EQ(fetched.status.error().message(),
            "Get \"" + url + "\": SSL certificate problem: unable to get local issuer certificate");
}

TEST_F(PeerTest, AsksForNoCompressionAndSendsExtraHeaders) {
  HttpClient client(RepositoryRedirectPolicy(true));
  // A range from the start, so that the server's answer (which honours it) stays whole.
  auto fetched = Get(client, http() + "/echo", Context::Background(), {"Range: bytes=0-"});
  ASSERT_TRUE(fetched.status) << fetched.status.error().message();
  EXPECT_EQ(fetched.body, "accept-encoding=- range=bytes=0-");
}

TEST_F(PeerTest, CancellationStopsAStalledRequestPromptly) {
  HttpClient client(RepositoryRedirectPolicy(true));
  Context context = Context::WithCancel(Context::Background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    context.Cancel();
  });
  // Had the client waited for the server, it would have received "late" with status 200.
  auto fetched = Get(client, http() + "/slow?ms=3000", context);
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(Is(fetched.status.error(), kCanceled)) << fetched.status.error().message();
  EXPECT_EQ(fetched.body, "");
}

TEST_F(PeerTest, HeaderTimeout) {
  HttpSettings settings;
  settings.header_timeout = 200ms;
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  auto fetched = Get(client, http() + "/slow?ms=2000");
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(fetched.status.error().message().ends_with("timeout awaiting response headers"))
      << fetched.status.error().message();
}

TEST_F(PeerTest, AStalledBodyEndsWithWhatArrivedKeptAndASlowOneCompletes) {
  HttpSettings settings;
  settings.stall_bytes = 1024;
  settings.stall_window = 400ms;
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  const std::string trickle = http() + "/trickle?total=100000&head=5000&step=10&pause_ms=100";
  auto stalled = Get(client, trickle);
  ASSERT_FALSE(stalled.status);
  EXPECT_TRUE(Is(stalled.status.error(), kStalled));
  EXPECT_EQ(stalled.status.error().message(),
            "Get \"" + trickle + "\": transfer stalled: fewer than 1024 bytes in 0.4 s");
  EXPECT_GE(stalled.body.size(), 5'000u) << "what arrived was delivered";
  EXPECT_LT(stalled.body.size(), 100'000u);

  auto slow = Get(client, http() + "/trickle?total=12000&head=0&step=1500&pause_ms=100");
  ASSERT_TRUE(slow.status) << slow.status.error().message();
  EXPECT_EQ(slow.body.size(), 12'000u);
}

TEST_F(PeerTest, AReceiveRateHoldsTheBodyToItAndItsHoldsAreNotAStall) {
  // As on the other platform: 400,000 bytes at 200,000 B/s cannot end before all but one piece
  // had their time, and a stall rule above the rate must not count the holds.
  HttpSettings settings;
  settings.max_receive_rate = 200'000;
  settings.stall_bytes = 100'000;
  settings.stall_window = 300ms;
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  const auto started = std::chrono::steady_clock::now();
  auto fetched = Get(client, http() + "/trickle?total=400000&head=400000&step=0&pause_ms=0");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(fetched.status) << fetched.status.error().message();
  EXPECT_EQ(fetched.body.size(), 400'000u);
  EXPECT_GE(took, 1'875ms) << "the body came faster than the limit";
}

TEST_F(PeerTest, CancellationEndsAHoldOfTheReceiveRate) {
  HttpSettings settings;
  settings.max_receive_rate = 10'000;  // 100 s for the body
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  Context context = Context::WithCancel(Context::Background());
  const std::string url = http() + "/trickle?total=1000000&head=1000000&step=0&pause_ms=0";
  auto fetched = GetCancelledAtFirstBytes(client, url, context);
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(Is(fetched.status.error(), kCanceled)) << fetched.status.error().message();
  EXPECT_TRUE(fetched.status.error().message().starts_with("Get \"" + url + "\": "))
      << fetched.status.error().message();
  EXPECT_LT(fetched.body.size(), 1'000'000u);
}

TEST_F(PeerTest, ARedirectWithAnEndlessBodyIsFollowedWithoutReadingIt) {
  HttpClient client(RepositoryRedirectPolicy(true));
  auto fetched = Get(client, http() + "/moved");
  ASSERT_TRUE(fetched.status) << fetched.status.error().message();
  EXPECT_EQ(fetched.body, "content");
  EXPECT_EQ(fetched.response.status, 200);
}

TEST_F(PeerTest, FetcherReportsStatusAndMissingFiles) {
  HttpClient client(RepositoryRedirectPolicy(true));
  TufFetcher fetcher(Context::Background(), client);
  auto missing = fetcher.FetchBytes(http() + "/absent.json", 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), tuf::kRemoteFileMissing));
  EXPECT_EQ(missing.error().message(),
            "unsuccessful download of " + http() + "/absent.json: HTTP status 404");
  auto broken = fetcher.FetchBytes(http() + "/status?code=500", 100);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(Is(broken.error(), tuf::kRemoteFileMissing));
  EXPECT_EQ(fetcher.FetchBytes(http() + "/small.json", 2).value(), "{}");
  auto over = fetcher.FetchBytes(http() + "/small.json", 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "metadata exceeds size limit");
}

TEST(PeerlessTest, ConnectionRefusedIsAnErrorInTheOtherPlatformsWords) {
  HttpClient client(RepositoryRedirectPolicy(true));
  auto fetched = Get(client, "http://127.0.0.1:1/x");
  ASSERT_FALSE(fetched.status);
  const std::string message = fetched.status.error().message();
  EXPECT_TRUE(
      message.starts_with("Get \"http://127.0.0.1:1/x\": failed to connect to 127.0.0.1 "
                          "port 1 after "))
      << message;
  EXPECT_TRUE(message.ends_with(" ms: Couldn't connect to server")) << message;
}

}  // namespace
}  // namespace talmora::net
