// WinHTTP with the system's TLS and certificate store. Mirrors the libcurl
// client: one time-out for the whole exchange, redirects followed (at most
// 10; requests with a secret follow theirs in http_client.cc), no cookies,
// one connection per request, no decompression (the body as received), and
// the final answer's status, reason, headers and body.
//
// On a thread with a cancel check the exchange runs on a helper thread while
// the caller looks at the check; once it fires, the caller closes the
// request's handles, which ends the helper's blocked call, and throws
// Cancelled.
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/net/http_client.h"
#include "core/platform/wide_windows.h"
#include "core/util/cancel.h"
#include "core/util/errors.h"
#include "core/util/mutex.h"

namespace orv {

namespace {

using platform::to_utf8;
using platform::to_wide;
using Clock = std::chrono::steady_clock;

// The handles of one exchange. The exchange closes them when it ends; a
// canceller on another thread may close them first, which ends a blocked
// call. Each is closed once, under the lock.
class Handles {
 public:
  void close() {
    MutexLock g(mu_);
    if (closed_) return;
    closed_ = true;
    if (request_ != nullptr) ::WinHttpCloseHandle(request_);
    if (connection_ != nullptr) ::WinHttpCloseHandle(connection_);
  }
  // Keeps a new handle; false (and the handle closed) when the exchange was
  // closed already.
  bool keep_connection(HINTERNET h) { return keep(connection_, h); }
  bool keep_request(HINTERNET h) { return keep(request_, h); }
  bool is_closed() {
    MutexLock g(mu_);
    return closed_;
  }

 private:
  bool keep(HINTERNET& slot, HINTERNET h) {
    MutexLock g(mu_);
    if (closed_) {
      if (h != nullptr) ::WinHttpCloseHandle(h);
      return false;
    }
    slot = h;
    return true;
  }

  Mutex mu_;
  HINTERNET connection_ GUARDED_BY(mu_) = nullptr;
  HINTERNET request_ GUARDED_BY(mu_) = nullptr;
  bool closed_ GUARDED_BY(mu_) = false;
};

struct CloseAtEnd {
  Handles& handles;
  ~CloseAtEnd() { handles.close(); }
};

bool certificate_refused(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void fail(const char* what, DWORD code = ::GetLastError()) {
  if (certificate_refused(code))
    throw TransportError(untrusted_certificate_text() + " (" + platform::error_text(code, L"winhttp.dll") + ")",
                         false);
  bool timed_out = code == ERROR_WINHTTP_TIMEOUT;
  throw TransportError(std::string(what) + ": " + platform::error_text(code, L"winhttp.dll"), timed_out);
}

HINTERNET session() {
  static HINTERNET s = [] {
    // No agent of our own: callers send their User-Agent header, as with
    // curl. The system's proxy settings where Windows has them (8.1 and
    // later), else WinHTTP's own.
    HINTERNET h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (h == nullptr)
      h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    return h;
  }();
  if (s == nullptr) fail("WinHttpOpen");
  return s;
}

class Deadline {
 public:
  explicit Deadline(double seconds)
      : end_(Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000))),
        total_ms_(static_cast<long long>(seconds * 1000)) {}
  // Milliseconds left, at least 1 (WinHTTP reads 0 as "no limit"); throws
  // the time-out once none are left.
  int left_ms() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    if (left <= 0)
      throw TransportError("Operation timed out after " + std::to_string(total_ms_) + " milliseconds", true);
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
  }
  void apply(HINTERNET request) const {
    int ms = left_ms();
    ::WinHttpSetTimeouts(request, ms, ms, ms, ms);
  }

 private:
  Clock::time_point end_;
  long long total_ms_;
};

std::wstring query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring buf(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  buf.resize(size / sizeof(wchar_t));
  return buf;
}

// "HTTP/1.1 200 OK\r\nName: value\r\n..." -> the header lines, names as sent.
HttpHeaders parse_headers(const std::string& raw) {
  HttpHeaders out;
  size_t pos = raw.find("\r\n");
  while (pos != std::string::npos && pos + 2 < raw.size()) {
    size_t start = pos + 2;
    size_t end = raw.find("\r\n", start);
    std::string_view line(raw.data() + start, (end == std::string::npos ? raw.size() : end) - start);
    pos = end;
    auto colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    out.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return out;
}

bool is_loopback(const std::wstring& host) {
  return host == L"127.0.0.1" || host == L"localhost" || host == L"[::1]" || host == L"::1";
}

HttpResponse exchange(const HttpRequest& request, Handles& handles) {
  CloseAtEnd close_at_end{handles};
  Deadline deadline(request.timeout);
  std::wstring url = to_wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) fail("bad address");
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  auto cancelled = [&] { throw Cancelled("Проверка остановлена"); };
  HINTERNET connection = ::WinHttpConnect(session(), host.c_str(), parts.nPort, 0);
  if (connection == nullptr) fail("WinHttpConnect");
  if (!handles.keep_connection(connection)) cancelled();
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  std::wstring method = to_wide(request.method);
  HINTERNET req = ::WinHttpOpenRequest(connection, method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, flags | WINHTTP_FLAG_ESCAPE_DISABLE);
  if (req == nullptr) fail("WinHttpOpenRequest");
  if (!handles.keep_request(req)) cancelled();

  DWORD policy =
      request.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD max_redirects = 10;
  ::WinHttpSetOption(req, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects, sizeof max_redirects);
  // One connection per request, closed after it, as with the Linux client:
  // no cookies kept, no idle connection held open in a pool.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
  ::WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  // Local fakes and the simulator never go through a proxy.
  if (is_loopback(host)) {
    WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    ::WinHttpSetOption(req, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
  }

  // curl's default Accept, unless the caller sends one.
  std::wstring headers;
  if (!find_header(request.headers, "Accept")) headers += L"Accept: */*\r\n";
  for (const auto& [k, v] : request.headers) headers += to_wide(k + ": " + v) + L"\r\n";
  if (!headers.empty() &&
      !::WinHttpAddRequestHeaders(req, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    fail("bad request header");

  // After a close by the canceller, any failure is the cancellation.
  auto failed = [&](const char* what) {
    DWORD code = ::GetLastError();
    if (handles.is_closed()) cancelled();
    fail(what, code);
  };
  deadline.apply(req);
  bool has_body = request.method == "POST" || !request.body.empty();
  LPVOID body =
      has_body && !request.body.empty() ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
  DWORD body_len = has_body ? static_cast<DWORD>(request.body.size()) : 0;
  if (!::WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_len, body_len, 0))
    failed("WinHttpSendRequest");
  deadline.apply(req);
  if (!::WinHttpReceiveResponse(req, nullptr)) failed("WinHttpReceiveResponse");

  HttpResponse out;
  DWORD status = 0, size = sizeof status;
  if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    failed("no status");
  out.status = static_cast<int>(status);
  out.reason = to_utf8(query_text(req, WINHTTP_QUERY_STATUS_TEXT));
  out.headers = parse_headers(to_utf8(query_text(req, WINHTTP_QUERY_RAW_HEADERS_CRLF)));

  char buf[65536];
  for (;;) {
    if (handles.is_closed()) cancelled();
    deadline.apply(req);
    DWORD got = 0;
    if (!::WinHttpReadData(req, buf, sizeof buf, &got)) failed("WinHttpReadData");
    if (got == 0) break;
    out.body.append(buf, got);
  }
  return out;
}

// How often a caller with a cancel check looks at it during an exchange.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);
// How long a cancelled caller waits for the helper after closing its
// handles. Windows ends the blocked call at once; Wine may keep it until the
// service answers or the request's time-out, so the helper is then left to
// end by itself (it owns everything it uses).
constexpr auto kHelperGrace = std::chrono::milliseconds(200);

struct Shared {
  HttpRequest request;
  Handles handles;
  Mutex mu;
  CondVar cv;
  bool done GUARDED_BY(mu) = false;
  HttpResponse response GUARDED_BY(mu);
  std::exception_ptr error GUARDED_BY(mu);
};

}  // namespace

HttpResponse detail::platform_send(const HttpRequest& request) {
  if (!has_cancel_check()) {
    Handles handles;
    return exchange(request, handles);
  }
  check_cancel();
  auto shared = std::make_shared<Shared>();
  shared->request = request;
  std::thread helper([shared] {
    HttpResponse res;
    std::exception_ptr error;
    try {
      res = exchange(shared->request, shared->handles);
    } catch (...) {
      error = std::current_exception();
    }
    MutexLock g(shared->mu);
    shared->response = std::move(res);
    shared->error = error;
    shared->done = true;
    shared->cv.notify_all();
  });
  // Waits for the helper up to `until`; true once it is done.
  auto wait_done = [&](CondVar::Clock::time_point until) {
    MutexLock g(shared->mu);
    while (!shared->done)
      if (!shared->cv.wait_until(shared->mu, until)) break;
    return shared->done;
  };
  for (;;) {
    if (wait_done(CondVar::Clock::now() + kCancelPoll)) break;
    if (!cancel_requested()) continue;
    shared->handles.close();
    if (wait_done(CondVar::Clock::now() + kHelperGrace))
      helper.join();
    else
      helper.detach();
    throw Cancelled("Проверка остановлена");
  }
  helper.join();
  MutexLock g(shared->mu);
  if (shared->error) std::rethrow_exception(shared->error);
  return std::move(shared->response);
}

}  // namespace orv
