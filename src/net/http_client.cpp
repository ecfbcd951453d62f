#include "net/http_client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/quote.h"
#include "net/curl_library.h"
#include "net/receive_pacer.h"
#include "net/repository_url.h"

namespace talmora::net {

const Error kStalled("transfer stalled");

namespace {

using Clock = std::chrono::steady_clock;

// The library's functions; loaded before any client has handles.
const CurlLibrary& Curl() { return *LoadCurl().value(); }

// What of a redirect's body is read before the connection is dropped instead.
constexpr int64_t kMaxRedirectBody = 64 * 1024;

std::string EnvValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return {};
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

UrlParts Parts(const std::string& url) {
  UrlParts parts;
  CURLU* handle = Curl().url();
  if (Curl().url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* value = nullptr;
    if (Curl().url_get(handle, CURLUPART_SCHEME, &value, 0) == CURLUE_OK) {
      parts.scheme = AsciiLower(value);
      Curl().free(value);
    }
    if (Curl().url_get(handle, CURLUPART_HOST, &value, 0) == CURLUE_OK) {
      parts.host = AsciiLower(value);
      Curl().free(value);
    }
  }
  Curl().url_cleanup(handle);
  return parts;
}

// `reference` (a redirect's location) resolved against `base`; empty when it does not resolve.
std::string Resolve(const std::string& base, const std::string& reference) {
  std::string resolved;
  CURLU* handle = Curl().url();
  char* value = nullptr;
  if (Curl().url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      Curl().url_set(handle, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK &&
      Curl().url_get(handle, CURLUPART_URL, &value, 0) == CURLUE_OK) {
    resolved = value;
    Curl().free(value);
  }
  Curl().url_cleanup(handle);
  return resolved;
}

// A host name of this machine as a proxy setting sees it (not a check that a repository is local).
bool LocalHostName(const std::string& host) {
  return host == "localhost" || host.starts_with("127.") || host == "[::1]";
}

// The proxy for `url` from the environment; requests to this machine never go through one.
std::string ProxyFor(const std::string& url) {
  UrlParts parts = Parts(url);
  if (LocalHostName(parts.host)) return {};
  if (parts.scheme == "https") return EnvValue("HTTPS_PROXY", "https_proxy");
  if (parts.scheme == "http") return EnvValue("HTTP_PROXY", "http_proxy");
  return {};
}

// Everything one transfer's callbacks need.
struct Transfer {
  const std::function<Status(const HttpResponse&)>* on_response = nullptr;
  const std::function<Status(std::string_view)>* on_body = nullptr;
  const Context* context = nullptr;
  const std::string* operation = nullptr;
  ReceivePacer* pacer = nullptr;  // null without a rate limit
  bool held = false;              // the pacer held the body since the loop last looked
  CURL* easy = nullptr;
  HttpResponse response;
  bool headers_done = false;
  bool redirecting = false;
  int64_t redirect_body_bytes = 0;
  bool redirect_body_cut = false;  // a redirect's body was dropped unread past its first bytes
  bool delivered_head = false;
  int64_t body_bytes = 0;
  std::optional<Error> error;
  char error_text[CURL_ERROR_SIZE] = "";  // the library's own words for a failure

  Status DeliverHead() {
    if (delivered_head) return {};
    delivered_head = true;
    return (*on_response)(response);
  }

  // Waits, while the context lives, until the pacer lets `bytes` more pass.
  Status Pace(size_t bytes) {
    if (pacer == nullptr) return {};
    if (auto hold = pacer->Hold(Clock::now()); hold > Clock::duration::zero()) {
      if (auto live = context->WaitFor(hold); !live)
        return Fail(Wrap(*operation + ": ", live.error()));
      held = true;
    }
    pacer->Passed(static_cast<int64_t>(bytes), Clock::now());
    return {};
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new response head (after 1xx or a proxy's CONNECT)
    transfer->response.headers.clear();
    transfer->headers_done = false;
    return size * count;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    Curl().easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    transfer->response.status = status;
    transfer->headers_done = status >= 200;
    char* effective = nullptr;
    Curl().easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr) transfer->response.url = effective;
    transfer->redirecting =
        status >= 300 && status < 400 && transfer->response.headers.contains("location");
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = AsciiLower(std::string(line.substr(0, colon)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    transfer->response.headers[name] = std::string(value);
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->redirecting) {  // a redirect's body means nothing, and need not end
    transfer->redirect_body_bytes += static_cast<int64_t>(size * count);
    if (transfer->redirect_body_bytes <= kMaxRedirectBody) return size * count;
    transfer->redirect_body_cut = true;
    return CURL_WRITEFUNC_ERROR;
  }
  Status delivered = transfer->Pace(size * count);
  if (delivered) delivered = transfer->DeliverHead();
  if (delivered) delivered = (*transfer->on_body)({data, size * count});
  transfer->body_bytes += static_cast<int64_t>(size * count);
  if (!delivered) {
    transfer->error = delivered.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// The request's extra header lines, as the library takes them, for all hops of one Get.
struct HeaderList {
  curl_slist* list = nullptr;
  explicit HeaderList(const std::vector<std::string>& headers) {
    for (const auto& header : headers) list = Curl().slist_append(list, header.c_str());
  }
  ~HeaderList() { Curl().slist_free_all(list); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
};

// Prepares the client's one handle for a request to `url`. The library follows no redirect
// itself; the proxy and the certificate places come from the standard environment variables.
void SetUpTransfer(const std::string& url, curl_slist* headers, const HttpSettings& settings,
                   Transfer& transfer) {
  CURL* easy = transfer.easy;
  const auto buffer_size =
      static_cast<long>(transfer.pacer != nullptr ? transfer.pacer->PieceSize() : 256 * 1024);
  Curl().easy_reset(easy);
  Curl().easy_setopt(easy, CURLOPT_URL, url.c_str());
  Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, buffer_size);
  Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_text);
  Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  Curl().easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
  Curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(settings.exchange_timeout.count()));
  Curl().easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  Curl().easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.keepalive.count()));
  Curl().easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.keepalive.count()));
  // The library copies the strings it is given, so these may end with this function.
  std::string proxy = ProxyFor(url);
  Curl().easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  if (std::string no_proxy = EnvValue("NO_PROXY", "no_proxy"); !no_proxy.empty()) {
    Curl().easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
  }
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    Curl().easy_setopt(easy, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    Curl().easy_setopt(easy, CURLOPT_CAPATH, dir);
  }
}

// Ends a body that brings fewer than `stall_bytes` in a window of `stall_window`, counted in
// back-to-back windows from the response head on.
class StallWatch {
 public:
  explicit StallWatch(const HttpSettings& settings) : settings_(settings) {}

  // kStalled (wrapped) once a full window went by with too few bytes.
  std::optional<Error> Check(Transfer& transfer) {
    const auto now = Clock::now();
    // Time the pacer held the body is ours, not the server's: the window starts after it.
    if (!watching_ || std::exchange(transfer.held, false)) {
      Restart(now, transfer.body_bytes);
      return std::nullopt;
    }
    if (now - window_start_ < settings_.stall_window) return std::nullopt;
    if (transfer.body_bytes - window_bytes_ < settings_.stall_bytes) {
      return Error::Wrap(fmt::format("{}: {}: fewer than {} bytes in {:g} s", *transfer.operation,
                                     kStalled.message(), settings_.stall_bytes,
                                     settings_.stall_window.count() / 1000.0),
                         kStalled);
    }
    Restart(now, transfer.body_bytes);
    return std::nullopt;
  }

 private:
  void Restart(Clock::time_point now, int64_t body_bytes) {
    watching_ = true;
    window_start_ = now;
    window_bytes_ = body_bytes;
  }

  const HttpSettings& settings_;
  bool watching_ = false;  // the first window starts when the body is first looked at
  Clock::time_point window_start_;
  int64_t window_bytes_ = 0;
};

// Whether the headers are later than `header_timeout` after the request went out.
bool HeadersLate(const Transfer& transfer, Clock::time_point started,
                 const HttpSettings& settings) {
  curl_off_t sent_at = 0;  // microseconds from start until the request went out
  Curl().easy_getinfo(transfer.easy, CURLINFO_PRETRANSFER_TIME_T, &sent_at);
  return sent_at > 0 &&
         Clock::now() - started > std::chrono::microseconds(sent_at) + settings.header_timeout;
}

// How a transfer's loop ended: the library finished it with `result`, or we stopped it first.
struct TransferEnd {
  CURLcode result = CURLE_OK;
  std::optional<Error> stopped;
};

// Drives one request until the library finishes it or the context, the header time-out or the
// stall watch stops it; looks at those every 50 ms at least.
TransferEnd RunTransfer(CURLM* multi, const HttpSettings& settings, Transfer& transfer) {
  Curl().multi_add_handle(multi, transfer.easy);
  const auto started = Clock::now();
  StallWatch stall(settings);
  TransferEnd end;
  for (;;) {
    int running = 0;
    Curl().multi_perform(multi, &running);
    int queued = 0;
    bool finished = false;
    while (CURLMsg* message = Curl().multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        end.result = message->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (auto live = transfer.context->Err(); !live) {
      end.stopped = Wrap(*transfer.operation + ": ", live.error());
      break;
    }
    if (!transfer.headers_done && HeadersLate(transfer, started, settings)) {
      end.stopped = Error(*transfer.operation + ": timeout awaiting response headers");
      break;
    }
    if (transfer.headers_done) {
      if (auto stalled = stall.Check(transfer)) {
        end.stopped = std::move(stalled);
        break;
      }
    }
    Curl().multi_poll(multi, nullptr, 0, 50, nullptr);
  }
  Curl().multi_remove_handle(multi, transfer.easy);
  return end;
}

// A transfer's failure, in the order that explains it best: our own stop, a callback's error,
// then the library's reason. A redirect's body dropped on purpose is no failure.
Status Outcome(const TransferEnd& end, const Transfer& transfer) {
  if (end.stopped) return Fail(*end.stopped);
  if (transfer.error) return Fail(*transfer.error);
  if (end.result == CURLE_OK || transfer.redirect_body_cut) return {};
  std::string reason =
      *transfer.error_text != '\0' ? transfer.error_text : Curl().easy_strerror(end.result);
  // Error texts begin in lower case, but an acronym ("SSL certificate problem") keeps its
  // capitals.
  if (!reason.empty() &&
      !(reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[1])))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Fail(*transfer.operation + ": " + reason);
}

// The URL a redirect leads to, once the policy allows it as the next of `requests_made`.
Result<std::string> NextHop(const std::string& current, int requests_made,
                            const RedirectPolicy& policy, Transfer& transfer) {
  char* next = nullptr;
  Curl().easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &next);
  // A transfer dropped in the redirect's body leaves the library no location to report.
  std::string next_url = next != nullptr ? next
                         : transfer.redirect_body_cut
                             ? Resolve(current, transfer.response.headers["location"])
                             : "";
  if (next_url.empty()) return Fail(*transfer.operation + ": redirect without a usable location");
  if (auto allowed = policy(next_url, requests_made); !allowed) {
    return Fail(Wrap("Get " + Quote(next_url) + ": ", allowed.error()));
  }
  return next_url;
}

}  // namespace

struct HttpClient::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::optional<Error> unavailable;  // libcurl could not be loaded
  ~Handles() {
    if (multi != nullptr) Curl().multi_cleanup(multi);
    if (easy != nullptr) Curl().easy_cleanup(easy);
  }
};

HttpClient::HttpClient(RedirectPolicy policy, HttpSettings settings)
    : policy_(std::move(policy)), settings_(settings), handles_(std::make_unique<Handles>()) {
  if (auto library = LoadCurl(); !library) {
    handles_->unavailable = library.error();
    return;
  }
  handles_->easy = Curl().easy_init();
  handles_->multi = Curl().multi_init();
}

HttpClient::~HttpClient() = default;

Status HttpClient::Get(const Context& context, const std::string& url,
                       const std::vector<std::string>& headers,
                       const std::function<Status(const HttpResponse&)>& on_response,
                       const std::function<Status(std::string_view)>& on_body) {
  if (handles_->unavailable) return Fail(*handles_->unavailable);
  if (handles_->easy == nullptr || handles_->multi == nullptr)
    return Fail("HTTP client unavailable");
  const std::string operation = "Get " + Quote(url);
  const HeaderList header_list(headers);
  std::optional<ReceivePacer> pacer;
  if (settings_.max_receive_rate > 0) pacer.emplace(settings_.max_receive_rate);

  std::string current = url;
  for (int requests = 1;; ++requests) {
    Transfer transfer;
    transfer.on_response = &on_response;
    transfer.on_body = &on_body;
    transfer.context = &context;
    transfer.operation = &operation;
    transfer.pacer = pacer ? &*pacer : nullptr;
    transfer.easy = handles_->easy;
    SetUpTransfer(current, header_list.list, settings_, transfer);
    TransferEnd end = RunTransfer(handles_->multi, settings_, transfer);
    if (auto done = Outcome(end, transfer); !done) return done;
    if (!transfer.redirecting) return transfer.DeliverHead();
    auto next = NextHop(current, requests, policy_, transfer);
    if (!next) return Fail(next.error());
    current = std::move(*next);
  }
}

RedirectPolicy RepositoryRedirectPolicy(bool allow_local_http) {
  return [allow_local_http](const std::string& url, int requests_made) -> Status {
    if (requests_made >= 5) return Fail("too many redirects");
    std::string without_query = url.substr(0, url.find('?'));
    // A fragment after the query would have been cut with it; keep it visible to the rule.
    if (auto hash = url.find('#'); hash != std::string::npos && hash > without_query.size()) {
      without_query += url.substr(hash);
    }
    return validURL(without_query, allow_local_http);
  };
}

}  // namespace talmora::net
