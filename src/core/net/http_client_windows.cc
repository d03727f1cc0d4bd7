// WinHTTP with the system's TLS and certificate store. Mirrors the libcurl
// client: one time-out for the whole exchange, redirects followed (at most
// 10, also from HTTPS to HTTP), no cookies, one connection per request, no
// decompression (the body as received), and the final answer's status,
// reason, headers and body.
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <chrono>
#include <memory>
#include <mutex>

#include "core/net/http_client.h"
#include "core/platform/wide_windows.h"

namespace orv {

namespace {

using platform::to_utf8;
using platform::to_wide;
using Clock = std::chrono::steady_clock;

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
};

[[noreturn]] void fail(const char* what, DWORD code = ::GetLastError()) {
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

}  // namespace

HttpResponse http_send(const HttpRequest& request) {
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

  Handle connection, req;
  connection.h = ::WinHttpConnect(session(), host.c_str(), parts.nPort, 0);
  if (connection.h == nullptr) fail("WinHttpConnect");
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  std::wstring method = to_wide(request.method);
  req.h = ::WinHttpOpenRequest(connection.h, method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, flags | WINHTTP_FLAG_ESCAPE_DISABLE);
  if (req.h == nullptr) fail("WinHttpOpenRequest");

  DWORD policy =
      request.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(req.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD max_redirects = 10;
  ::WinHttpSetOption(req.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects,
                     sizeof max_redirects);
  // One connection per request, closed after it, as with the Linux client:
  // no cookies kept, no idle connection held open in a pool.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
  ::WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  // Local fakes and the simulator never go through a proxy.
  if (is_loopback(host)) {
    WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    ::WinHttpSetOption(req.h, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
  }

  // curl's default Accept, unless the caller sends one.
  std::wstring headers;
  if (!find_header(request.headers, "Accept")) headers += L"Accept: */*\r\n";
  for (const auto& [k, v] : request.headers) headers += to_wide(k + ": " + v) + L"\r\n";
  if (!headers.empty() &&
      !::WinHttpAddRequestHeaders(req.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    fail("bad request header");

  deadline.apply(req.h);
  bool has_body = request.method == "POST" || !request.body.empty();
  LPVOID body =
      has_body && !request.body.empty() ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
  DWORD body_len = has_body ? static_cast<DWORD>(request.body.size()) : 0;
  if (!::WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_len, body_len, 0))
    fail("WinHttpSendRequest");
  deadline.apply(req.h);
  if (!::WinHttpReceiveResponse(req.h, nullptr)) fail("WinHttpReceiveResponse");

  HttpResponse out;
  DWORD status = 0, size = sizeof status;
  if (!::WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    fail("no status");
  out.status = static_cast<int>(status);
  out.reason = to_utf8(query_text(req.h, WINHTTP_QUERY_STATUS_TEXT));
  out.headers = parse_headers(to_utf8(query_text(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF)));

  char buf[65536];
  for (;;) {
    deadline.apply(req.h);
    DWORD got = 0;
    if (!::WinHttpReadData(req.h, buf, sizeof buf, &got)) fail("WinHttpReadData");
    if (got == 0) break;
    out.body.append(buf, got);
  }
  return out;
}

}  // namespace orv
