// Streaming downloads over the system's WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <vector>

#include "core/net/http_stream.h"

namespace orv {

namespace {

constexpr size_t kErrorBodyLimit = 65536;

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

[[noreturn]] void fail(const char* what) {
  DWORD code = GetLastError();
  std::string reason = std::string(what) + " failed (WinHTTP error " + std::to_string(code) + ")";
  wchar_t* text = nullptr;
  HMODULE mod = GetModuleHandleW(L"winhttp.dll");
  if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     mod, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr) &&
      text) {
    std::string msg = narrow(text);
    LocalFree(text);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) msg.pop_back();
    if (!msg.empty()) reason = msg;
  }
  throw TransportError(reason, code == ERROR_WINHTTP_TIMEOUT);
}

// "Name: value" lines of the raw header block; the first line is the status line.
void parse_headers(const std::string& raw, HttpResponse& out) {
  size_t pos = 0;
  bool first = true;
  while (pos < raw.size()) {
    size_t end = raw.find("\r\n", pos);
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(pos, end - pos);
    pos = end + 2;
    if (first) {
      first = false;
      auto a = line.find(' ');
      auto b = a == std::string::npos ? a : line.find(' ', a + 1);
      if (b != std::string::npos) out.reason = line.substr(b + 1);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    out.headers.emplace_back(line.substr(0, colon), value);
  }
}

}  // namespace

void http_stream(const StreamRequest& request, const std::function<void(const HttpResponse& head)>& on_head,
                 const std::function<void(std::string_view piece)>& on_data) {
  std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) fail("WinHttpCrackUrl");
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path += std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  std::wstring agent = L"Orvane";
  std::wstring extra;
  for (const auto& [k, v] : request.headers) {
    if (_wcsicmp(widen(k).c_str(), L"User-Agent") == 0)
      agent = widen(v);
    else
      extra += widen(k + ": " + v + "\r\n");
  }

  Handle session, connection, req;
  session.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h) {
    // Systems before Windows 8.1 lack the automatic proxy setting.
    session.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session.h) fail("WinHttpOpen");
  int connect_ms = static_cast<int>(request.connect_timeout * 1000);
  int read_ms = static_cast<int>(request.read_timeout * 1000);
  if (!WinHttpSetTimeouts(session.h, connect_ms, connect_ms, read_ms, read_ms)) fail("WinHttpSetTimeouts");
  connection.h = WinHttpConnect(session.h, host.c_str(), parts.nPort, 0);
  if (!connection.h) fail("WinHttpConnect");
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  req.h = WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (!req.h) fail("WinHttpOpenRequest");
  if (!WinHttpSendRequest(req.h, extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                          extra.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    fail("WinHttpSendRequest");
  if (!WinHttpReceiveResponse(req.h, nullptr)) fail("WinHttpReceiveResponse");

  HttpResponse head;
  DWORD status = 0, len = sizeof status;
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &len, WINHTTP_NO_HEADER_INDEX))
    fail("WinHttpQueryHeaders");
  head.status = static_cast<int>(status);
  DWORD raw_len = 0;
  WinHttpQueryHeaders(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &raw_len,
                      WINHTTP_NO_HEADER_INDEX);
  if (raw_len > 0) {
    std::vector<wchar_t> raw(raw_len / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                            &raw_len, WINHTTP_NO_HEADER_INDEX))
      parse_headers(narrow(std::wstring_view(raw.data(), raw_len / sizeof(wchar_t))), head);
  }

  bool ok_status = head.status >= 200 && head.status <= 299;
  if (ok_status) on_head(head);
  // WinHTTP may end a cut-off answer as if it were complete: count against
  // the announced length.
  long long announced = -1;
  if (auto length = find_header(head.headers, "Content-Length")) {
    try {
      announced = std::stoll(*length);
    } catch (const std::exception&) {
      announced = -1;
    }
  }
  long long received = 0;
  std::string error_body;
  std::vector<char> buf(65536);
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(req.h, buf.data(), static_cast<DWORD>(buf.size()), &got)) fail("WinHttpReadData");
    if (got == 0) break;
    received += got;
    if (ok_status) {
      on_data(std::string_view(buf.data(), got));
    } else if (error_body.size() < kErrorBodyLimit) {
      error_body.append(buf.data(), std::min<size_t>(got, kErrorBodyLimit - error_body.size()));
    }
  }
  if (!ok_status) throw HttpError(head.status, head.reason, std::move(head.headers), std::move(error_body));
  if (announced >= 0 && received < announced)
    throw TransportError(
        "the answer ended after " + std::to_string(received) + " of " + std::to_string(announced) + " bytes",
        false);
}

}  // namespace orv
