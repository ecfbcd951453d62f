// The HTTP client on WinHTTP. The session runs in asynchronous mode so that the client's own
// thread never blocks inside WinHTTP: it waits on each step's completion at most 50 ms at a time
// and looks at the context, the time-outs and the stall rule in between, as the libcurl client
// does in its loop. A request it gives up on is closed and left to WinHTTP; what the callback may
// still touch (the step's state, the read buffer) lives until WinHTTP reports the handle closed.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/quote.h"
#include "net/http_client.h"
#include "net/http_hop.h"
#include "net/receive_pacer.h"
#include "net/stall_watch.h"
#include "net/uri.h"
#include "net/winhttp_library.h"

namespace talmora::net {
namespace {

using Clock = std::chrono::steady_clock;

// The library's functions; loaded before any client has a session.
const WinHttpLibrary& Api() { return *LoadWinHttp().value(); }

// How often a waiting client looks at its context and clocks.
constexpr auto kLookInterval = std::chrono::milliseconds(50);

// URLs, header lines and proxy settings are ASCII by the time they get here (a URL passed the URI
// grammar), so widening is byte by byte.
std::wstring Widen(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

// Response headers as WinHTTP hands them over; anything beyond ASCII becomes UTF-8.
std::string Narrow(std::wstring_view wide) {
  std::string text;
  text.reserve(wide.size());
  for (wchar_t c : wide) {
    const auto unit = static_cast<uint32_t>(c);
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text += static_cast<char>(0xc0 | (unit >> 6));
      text += static_cast<char>(0x80 | (unit & 0x3f));
    } else {
      text += static_cast<char>(0xe0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
      text += static_cast<char>(0x80 | (unit & 0x3f));
    }
  }
  return text;
}

// One request's state, shared between the client's thread and WinHTTP's callbacks. Two owners:
// the client, and WinHTTP from the moment the request handle carries it until the handle's
// closing is reported.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  bool completed = false;                    // the step in flight has finished
  DWORD status = 0;                          // the WINHTTP_CALLBACK_STATUS_* that finished it
  DWORD error = 0;                           // its error, for WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
  DWORD bytes = 0;                           // what a read brought, or what is there to read
  std::optional<Clock::time_point> sent_at;  // when the request went out
  DWORD secure_flags = 0;    // WINHTTP_CALLBACK_STATUS_FLAG_* of a failed TLS set-up
  std::vector<char> buffer;  // a read's target, alive as long as WinHTTP may write into it
  std::atomic<int> owners{1};

  void Release() {
    if (owners.fetch_sub(1) == 1) delete this;
  }

  void Finish(DWORD step, DWORD step_error, DWORD step_bytes) {
    std::lock_guard lock(mutex);
    completed = true;
    status = step;
    error = step_error;
    bytes = step_bytes;
    changed.notify_all();
  }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* exchange = reinterpret_cast<Exchange*>(context);
  if (exchange == nullptr) return;  // the session's and connections' own notices
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: exchange->Finish(status, 0, 0); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: exchange->Finish(status, 0, length); break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      exchange->Finish(status, 0, *static_cast<const DWORD*>(info));
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_SENT: {
      // The header time-out counts from here. (Wine reports the send step complete only once the
      // response has begun, so that step's end cannot be the mark.)
      std::lock_guard lock(exchange->mutex);
      exchange->sent_at = Clock::now();
      break;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      exchange->Finish(status, static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      std::lock_guard lock(exchange->mutex);
      exchange->secure_flags |= *static_cast<const DWORD*>(info);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: exchange->Release(); break;
    default: break;
  }
}

// WinHTTP's proxy settings from the standard variables, as the libcurl client reads them: one
// proxy per scheme; NO_PROXY's names and their subdomains, and this machine, always direct.
struct ProxySettings {
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy;
  std::wstring bypass;
};

ProxySettings ProxiesFromEnvironment() {
  ProxySettings settings;
  std::string proxy;
  if (std::string http = EnvValue("HTTP_PROXY", "http_proxy"); !http.empty()) {
    proxy += "http=" + http;
  }
  if (std::string https = EnvValue("HTTPS_PROXY", "https_proxy"); !https.empty()) {
    proxy += (proxy.empty() ? "https=" : ";https=") + https;
  }
  std::string bypass = "localhost;127.*;[::1]";
  std::string no_proxy = EnvValue("NO_PROXY", "no_proxy");
  for (size_t start = 0; start <= no_proxy.size();) {
    size_t end = std::min(no_proxy.find(',', start), no_proxy.size());
    std::string name = no_proxy.substr(start, end - start);
    start = end + 1;
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name == "*") return settings;  // nothing goes through a proxy
    if (name.starts_with(".")) name.erase(0, 1);
    // A network in CIDR form has no WinHTTP equivalent; it is left to go through the proxy.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    bypass += ";" + name + ";*." + name;
  }
  if (proxy.empty()) return settings;
  settings.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  settings.proxy = Widen(proxy);
  settings.bypass = Widen(bypass);
  return settings;
}

// Where one hop is, for the time-outs that watch it.
enum class Phase { kConnecting, kAwaitingHeaders, kBody };

// One request (one hop of a Get) on its own request handle.
class Request {
 public:
  Request(const HttpSettings& settings, const Context& context, const std::string& operation)
      : settings_(settings), context_(context), operation_(operation), stall_(settings) {}
  ~Request() {
    Close();
    if (connection_ != nullptr) Api().close_handle(connection_);
    exchange_->Release();
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Opens the request for `url` and sends it with `headers` ("Name: value\r\n" lines).
  Status Send(HINTERNET session, const std::string& url, const std::wstring& headers);
  // Waits for the response head and reads the status and header lines into `response`.
  Status ReceiveHead(HttpResponse& response);
  // Reads the body piece by piece, paced, each piece to `on_piece`.
  Status ReadBody(ReceivePacer* pacer, int64_t piece_size,
                  const std::function<Status(std::string_view)>& on_piece);

  // The transport's failure of `call`, or the step's reported `error`, in the words the libcurl
  // client uses for the same failure.
  Error Failure(DWORD error) const;

 private:
  // Runs one asynchronous step (`start` returns its call's success) and waits for its end.
  template <typename Start>
  Status Step(Start start);
  // Why the client stops waiting now, if it does.
  std::optional<Error> Watch();
  void Close() {
    if (request_ != nullptr) Api().close_handle(std::exchange(request_, nullptr));
  }
  // The phase, with the request's going out as WinHTTP reported it.
  Phase CurrentPhase() const;

  const HttpSettings& settings_;
  const Context& context_;
  const std::string& operation_;
  Exchange* exchange_ = new Exchange;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
  std::string host_;
  int port_ = 0;
  bool in_body_ = false;
  Clock::time_point started_ = Clock::now();
  int64_t body_bytes_ = 0;
  bool held_ = false;  // the pace held the body since the watch last looked
  StallWatch stall_;
};

Phase Request::CurrentPhase() const {
  if (in_body_) return Phase::kBody;
  std::lock_guard lock(exchange_->mutex);
  return exchange_->sent_at ? Phase::kAwaitingHeaders : Phase::kConnecting;
}

Error Request::Failure(DWORD error) const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  DWORD flags = 0;
  {
    std::lock_guard lock(exchange_->mutex);
    flags = exchange_->secure_flags;
  }
  const Phase phase = CurrentPhase();
  std::string reason;
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: reason = "could not resolve host: " + host_; break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      reason =
          fmt::format("failed to connect to {} port {} after {} ms: Couldn't connect to server",
                      host_, port_, elapsed.count());
      break;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // how Wine reports some of them
      reason = phase == Phase::kConnecting
                   ? fmt::format("connection timed out after {} milliseconds", elapsed.count())
                   : fmt::format("operation timed out after {} milliseconds with {} bytes received",
                                 elapsed.count(), body_bytes_);
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      reason = phase == Phase::kBody ? "transfer closed with outstanding read data remaining"
                                     : "recv failure: Connection reset by peer";
      break;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      reason =
          "SSL: no alternative certificate subject name matches target host name '" + host_ + "'";
      break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      reason = "SSL certificate problem: certificate has expired";
      break;
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:  // how Wine reports an untrusted authority
      if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
        reason =
            "SSL: no alternative certificate subject name matches target host name '" + host_ + "'";
      } else if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
        reason = "SSL certificate problem: certificate has expired";
      } else {
        reason = "SSL certificate problem: unable to get local issuer certificate";
      }
      break;
    default: reason = fmt::format("WinHTTP error {}", error); break;
  }
  return Error(operation_ + ": " + reason);
}

std::optional<Error> Request::Watch() {
  if (auto live = context_.Err(); !live) return Wrap(operation_ + ": ", live.error());
  const auto now = Clock::now();
  const Phase phase = CurrentPhase();
  if (phase == Phase::kConnecting && now - started_ > settings_.connect_timeout) {
    return Failure(ERROR_WINHTTP_TIMEOUT);
  }
  if (phase == Phase::kAwaitingHeaders) {
    std::lock_guard lock(exchange_->mutex);
    if (now - *exchange_->sent_at > settings_.header_timeout) {
      return Error(operation_ + ": timeout awaiting response headers");
    }
  }
  if (now - started_ > settings_.exchange_timeout) return Failure(ERROR_WINHTTP_TIMEOUT);
  if (phase == Phase::kBody)
    return stall_.Check(operation_, body_bytes_, std::exchange(held_, false));
  return std::nullopt;
}

template <typename Start>
Status Request::Step(Start start) {
  {
    std::lock_guard lock(exchange_->mutex);
    exchange_->completed = false;
  }
  // The completion may be reported before the call returns, on this thread or another.
  if (!start()) return Fail(Failure(::GetLastError()));
  std::unique_lock lock(exchange_->mutex);
  while (!exchange_->completed) {
    exchange_->changed.wait_for(lock, kLookInterval);
    if (exchange_->completed) break;
    lock.unlock();
    if (auto stop = Watch()) {
      Close();  // WinHTTP ends the step; its state stays alive until the handle is gone
      return Fail(*stop);
    }
    lock.lock();
  }
  if (exchange_->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
    const DWORD error = exchange_->error;
    lock.unlock();
    return Fail(Failure(error));
  }
  return {};
}

Status Request::Send(HINTERNET session, const std::string& url, const std::wstring& headers) {
  auto uri = ParseUri(url);
  if (!uri || !uri->has_authority || uri->host.empty()) {
    return Fail(operation_ + ": URL using bad/illegal format or missing URL");
  }
  const std::string scheme = AsciiLower(uri->scheme.value_or(""));
  if (scheme != "http" && scheme != "https") {
    return Fail(operation_ + ": protocol " + Quote(*uri->scheme) +
                " not supported or disabled in libcurl");
  }
  const bool secure = scheme == "https";
  port_ = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  if (uri->port && !uri->port->empty()) {
    if (uri->port->size() > 5 || std::stoi(*uri->port) > 65535) {
      return Fail(operation_ + ": URL using bad/illegal format or missing URL");
    }
    port_ = std::stoi(*uri->port);
  }
  host_ = uri->host_kind == UriHost::kIPv6 ? "[" + uri->host + "]" : uri->host;
  std::string object = uri->path.empty() ? "/" : uri->path;
  if (uri->query) object += "?" + *uri->query;

  connection_ = Api().connect(session, Widen(host_).c_str(), static_cast<INTERNET_PORT>(port_), 0);
  if (connection_ == nullptr) return Fail(Failure(::GetLastError()));
  // The URL is already valid as it stands: WinHTTP sends it without escaping anything again.
  request_ = Api().open_request(connection_, L"GET", Widen(object).c_str(), nullptr,
                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                                    WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
  if (request_ == nullptr) return Fail(Failure(::GetLastError()));
  DWORD_PTR context_value = reinterpret_cast<DWORD_PTR>(exchange_);
  ++exchange_->owners;  // WinHTTP's, given back when it reports the handle closing
  if (!Api().set_option(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context_value,
                        sizeof(context_value))) {
    --exchange_->owners;
    return Fail(Failure(::GetLastError()));
  }
  // Every hop is checked by the caller's policy, so WinHTTP follows none; nor does it keep cookies
  // the other platform's client would not.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  Api().set_option(request_, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled));
  // The client's own watch ends each phase on time with the texts of the other platform; WinHTTP's
  // time-outs are only the backstop (its receive time-out would otherwise end a body after 30 s).
  const auto clamp = [](std::chrono::milliseconds value) {
    return static_cast<int>(std::min<int64_t>(value.count() + 1000, 0x7fffffff));
  };
  Api().set_timeouts(request_, 0, clamp(settings_.connect_timeout),
                     clamp(settings_.exchange_timeout), clamp(settings_.exchange_timeout));

  started_ = Clock::now();
  auto sent = Step([&] {
    return Api().send_request(request_,
                              headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1L),
                              WINHTTP_NO_REQUEST_DATA, 0, 0, context_value) != FALSE;
  });
  return sent;
}

Status Request::ReceiveHead(HttpResponse& response) {
  if (auto head = Step([&] { return Api().receive_response(request_, nullptr) != FALSE; }); !head)
    return head;
  DWORD status = 0, size = sizeof(status);
  if (!Api().query_headers(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return Fail(Failure(::GetLastError()));
  }
  response.status = static_cast<long>(status);
  size = 0;
  Api().query_headers(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!Api().query_headers(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return Fail(Failure(::GetLastError()));
  }
  raw.resize(size / sizeof(wchar_t));
  const std::string text = Narrow(raw);
  response.headers.clear();
  // The first line is the status line; the names go to lower case, as on the other platform.
  for (size_t start = text.find('\n'); start != std::string::npos && start < text.size();) {
    size_t end = text.find('\n', start + 1);
    std::string_view line = std::string_view(text).substr(
        start + 1, (end == std::string::npos ? text.size() : end) - start - 1);
    start = end;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = AsciiLower(std::string(line.substr(0, colon)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    response.headers[name] = std::string(value);
  }
  in_body_ = true;
  return {};
}

Status Request::ReadBody(ReceivePacer* pacer, int64_t piece_size,
                         const std::function<Status(std::string_view)>& on_piece) {
  exchange_->buffer.resize(static_cast<size_t>(piece_size));
  for (;;) {
    // A read waits for its whole buffer; asking what is there first lets a slow body's pieces
    // through as they come.
    auto available = Step([&] { return Api().query_data_available(request_, nullptr) != FALSE; });
    if (!available) return available;
    const DWORD wanted = std::min<DWORD>(exchange_->bytes, static_cast<DWORD>(piece_size));
    if (wanted == 0) return {};
    auto read = Step([&] {
      return Api().read_data(request_, exchange_->buffer.data(), wanted, nullptr) != FALSE;
    });
    if (!read) return read;
    const DWORD bytes = exchange_->bytes;
    if (bytes == 0) return {};
    if (pacer != nullptr) {
      if (auto hold = pacer->Hold(Clock::now()); hold > Clock::duration::zero()) {
        if (auto live = context_.WaitFor(hold); !live)
          return Fail(Wrap(operation_ + ": ", live.error()));
        held_ = true;
      }
      pacer->Passed(bytes, Clock::now());
    }
    if (auto delivered = on_piece({exchange_->buffer.data(), bytes}); !delivered) return delivered;
    body_bytes_ += bytes;
    if (auto stop = Watch()) return Fail(*stop);
  }
}

}  // namespace

struct HttpClient::Handles {
  HINTERNET session = nullptr;
  std::optional<Error> unavailable;  // winhttp.dll could not be loaded or opened
  ~Handles() {
    if (session != nullptr) Api().close_handle(session);
  }
};

HttpClient::HttpClient(RedirectPolicy policy, HttpSettings settings)
    : policy_(std::move(policy)), settings_(settings), handles_(std::make_unique<Handles>()) {
  if (auto library = LoadWinHttp(); !library) {
    handles_->unavailable = library.error();
    return;
  }
  const ProxySettings proxies = ProxiesFromEnvironment();
  handles_->session =
      Api().open(nullptr, proxies.access,
                 proxies.proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxies.proxy.c_str(),
                 proxies.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : proxies.bypass.c_str(),
                 WINHTTP_FLAG_ASYNC);
  if (handles_->session == nullptr) {
    handles_->unavailable = Error(
        fmt::format("HTTP client unavailable: WinHttpOpen failed (error {})", ::GetLastError()));
    return;
  }
  const DWORD notices = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                        WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_SEND_REQUEST;
  Api().set_status_callback(handles_->session, &OnStatus, notices, 0);
}

HttpClient::~HttpClient() = default;

Status HttpClient::Get(const Context& context, const std::string& url,
                       const std::vector<std::string>& headers,
                       const std::function<Status(const HttpResponse&)>& on_response,
                       const std::function<Status(std::string_view)>& on_body) {
  if (handles_->unavailable) return Fail(*handles_->unavailable);
  const std::string operation = "Get " + Quote(url);
  std::wstring header_lines;
  for (const auto& header : headers) header_lines += Widen(header) + L"\r\n";
  std::optional<ReceivePacer> pacer;
  if (Paces(settings_.max_receive_rate, settings_.receive_dial)) {
    pacer.emplace(settings_.max_receive_rate, settings_.receive_dial);
  }
  const int64_t piece_size = pacer ? pacer->PieceSize() : 256 * 1024;

  std::string current = url;
  for (int requests = 1;; ++requests) {
    Request request(settings_, context, operation);
    HttpResponse response;
    response.url = current;
    if (auto sent = request.Send(handles_->session, current, header_lines); !sent) return sent;
    if (auto head = request.ReceiveHead(response); !head) return head;
    if (response.status >= 300 && response.status < 400 && response.headers.contains("location")) {
      // A redirect's body means nothing: the request is closed unread.
      auto next = NextHop(operation, current, response.headers["location"], requests, policy_);
      if (!next) return Fail(next.error());
      current = std::move(*next);
      continue;
    }
    bool delivered_head = false;
    auto body = request.ReadBody(pacer ? &*pacer : nullptr, piece_size,
                                 [&](std::string_view piece) -> Status {
                                   if (!std::exchange(delivered_head, true)) {
                                     if (auto head = on_response(response); !head) return head;
                                   }
                                   return on_body(piece);
                                 });
    if (!body) return body;
    if (!delivered_head) return on_response(response);
    return {};
  }
}

}  // namespace talmora::net
