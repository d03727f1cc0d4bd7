// Outgoing HTTP: libcurl on Linux (http_client_linux.cc), WinHTTP with the
// system's TLS on Windows (http_client_windows.cc); the same time-outs,
// headers, redirects and error answers on both.
//
// A request that carries a secret (a key in a header or the query, the bot
// token in the path) sets keep_origin: its redirects are followed only to the
// same scheme, host and port, and a redirect anywhere else (another host, or
// from https to http) is refused with RedirectRefused before anything is sent
// there.
//
// A thread with a cancel check (util/cancel.h) has its request ended within
// a fraction of a second of the check firing, with Cancelled, whatever the
// service is doing.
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

// A redirect that would take a request with a secret to another origin.
class RedirectRefused : public TransportError {
 public:
  explicit RedirectRefused(const std::string& target_origin);
};

// A TLS certificate the system does not trust (self-signed, unknown issuer,
// expired, another name): the connection is refused before anything is sent.
std::string untrusted_certificate_text();

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;            // sent for POST
  double timeout = 60.0;       // seconds for the whole exchange
  bool follow_redirects = true;
  // Redirects only within the origin of `url` (see above).
  bool keep_origin = false;
};

struct HttpResponse {
  int status = 0;
  std::string reason;   // the status line's text, e.g. "Not Found"
  HttpHeaders headers;  // of the final answer, names as received
  std::string body;     // as received (no decompression)
};

// Sends one request and returns the answer whatever its status.
// Throws TransportError when no answer arrives, RedirectRefused (a
// TransportError) for a redirect out of the origin of a keep_origin request,
// and Cancelled when the thread's cancel check fires.
HttpResponse http_send(const HttpRequest& request);

// "https://host:port" of an absolute address, the scheme and host in lower
// case and the port always written; empty for an address without a scheme
// and host.
std::string url_origin(std::string_view url);
// The address a Location header leads to from `base` (absolute, scheme-
// relative, absolute-path or relative); the fragment is dropped.
std::string resolve_location(std::string_view base, std::string_view location);

namespace detail {
// One exchange on the platform's HTTP stack (http_client_linux.cc,
// http_client_windows.cc); http_send adds the origin rule.
HttpResponse platform_send(const HttpRequest& request);
}  // namespace detail

inline const std::string_view& kUserAgent = USER_AGENT;

// The plain download. Sends the program's User-Agent merged with the
// extra headers (a caller's header of the same name wins). Returns the body,
// decompressed when it starts with the gzip magic. Throws HttpError for a
// final status outside 2xx and TransportError for no answer.
// keep_origin as in HttpRequest, for an address that holds a key.
std::string http_get(const std::string& url, double timeout = 60.0, const HttpHeaders& extra = {},
                     bool keep_origin = false);

}  // namespace orv
