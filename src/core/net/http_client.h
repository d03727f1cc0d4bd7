// Outgoing HTTP: libcurl on Linux (http_client_linux.cc), WinHTTP with the
// system's TLS on Windows (http_client_windows.cc); the same time-outs,
// headers, redirects and error answers on both.
//
// http_get is the plain download shared by the catalogue, the name tables,
// the bulk price feeds, the Steam requests, the Market.CSGO web API and the
// exchange rate: its own User-Agent, redirects followed, one time-out for the
// whole answer, and gzip bodies decompressed by their magic bytes whatever the
// headers say. Services that build their own requests use http_send.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/errors.h"
#include "core/version/version.h"

namespace orv {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive look-up of a header; nullopt when absent.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// A final status outside 2xx. Carries the code, the answer's headers and body.
class HttpError : public AppError {
 public:
  HttpError(int status, std::string reason, HttpHeaders headers, std::string body);
  const char* kind() const noexcept override { return "HTTPError"; }
  int status() const { return status_; }
  const HttpHeaders& headers() const { return headers_; }
  const std::string& body() const { return body_; }

 private:
  int status_;
  HttpHeaders headers_;
  std::string body_;
};

// No connection, a refused connection, a failed name look-up or a time-out.
class TransportError : public AppError {
 public:
  TransportError(const std::string& reason, bool timed_out)
      : AppError(reason), timed_out_(timed_out) {}
  const char* kind() const noexcept override { return "URLError"; }
  bool timed_out() const { return timed_out_; }

 private:
  bool timed_out_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;            // sent for POST
  double timeout = 60.0;       // seconds for the whole exchange
  bool follow_redirects = true;
};

struct HttpResponse {
  int status = 0;
  std::string reason;   // the status line's text, e.g. "Not Found"
  HttpHeaders headers;  // of the final answer, names as received
  std::string body;     // as received (no decompression)
};

// Sends one request and returns the answer whatever its status.
// Throws TransportError when no answer arrives.
HttpResponse http_send(const HttpRequest& request);

inline const std::string_view& kUserAgent = USER_AGENT;

// The plain download. Sends the program's User-Agent merged with the
// extra headers (a caller's header of the same name wins). Returns the body,
// decompressed when it starts with the gzip magic. Throws HttpError for a
// final status outside 2xx and TransportError for no answer.
std::string http_get(const std::string& url, double timeout = 60.0, const HttpHeaders& extra = {});

}  // namespace orv
