#include "net/http_client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/quote.h"
#include "net/curl_library.h"
#include "net/http_hop.h"
#include "net/receive_pacer.h"
#include "net/stall_watch.h"
#include "platform/environment.h"

namespace talmora::net {

namespace {

using Clock = std::chrono::steady_clock;

// The library's functions; loaded before any client has handles.
const CurlLibrary& Curl() { return *LoadCurl().value(); }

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
  if (auto file = platform::EnvironmentVariable("SSL_CERT_FILE"); file && !file->empty()) {
    Curl().easy_setopt(easy, CURLOPT_CAINFO, file->c_str());
  }
  if (auto dir = platform::EnvironmentVariable("SSL_CERT_DIR"); dir && !dir->empty()) {
    Curl().easy_setopt(easy, CURLOPT_CAPATH, dir->c_str());
  }
}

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
      if (auto stalled = stall.Check(*transfer.operation, transfer.body_bytes,
                                     std::exchange(transfer.held, false))) {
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
  if (Paces(settings_.max_receive_rate, settings_.receive_dial)) {
    pacer.emplace(settings_.max_receive_rate, settings_.receive_dial);
  }

  std::string current = url;
  for (int requests = 1;; ++requests) {
    Transfer transfer;
    transfer.on_response = &on_response;
    transfer.on_body = &on_body;
    transfer.context = &context;
    transfer.operation = &operation;
    transfer.pacer = pacer ? &*pacer : nullptr;
    transfer.easy = handles_->easy;
    transfer.response.url = current;
    SetUpTransfer(current, header_list.list, settings_, transfer);
    TransferEnd end = RunTransfer(handles_->multi, settings_, transfer);
    if (auto done = Outcome(end, transfer); !done) return done;
    if (!transfer.redirecting) return transfer.DeliverHead();
    auto next =
        NextHop(operation, current, transfer.response.headers["location"], requests, policy_);
    if (!next) return Fail(next.error());
    current = std::move(*next);
  }
}

}  // namespace talmora::net
