#include "core/net/http_client.h"

#include <algorithm>
#include <cctype>

#include "core/util/gzip.h"

namespace orv {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme ("http"), the authority ("Host:8080") and the rest ("/a?b#c")
// of an absolute address; nullopt for anything else.
struct UrlParts {
  std::string scheme, authority, rest;
};
std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (char c : url.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  std::string_view after = url.substr(colon + 3);
  auto end = after.find_first_of("/?#");
  UrlParts p;
  p.scheme = lower(url.substr(0, colon));
  p.authority = std::string(after.substr(0, end));
  p.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
  if (p.authority.empty()) return std::nullopt;
  return p;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

RedirectRefused::RedirectRefused(const std::string& target_origin)
    : TransportError("переадресация на другой адрес отклонена (" + target_origin + ")", false) {}

std::string untrusted_certificate_text() {
  return "сервер показал сертификат, которому система не доверяет; соединение прервано";
}

std::string url_origin(std::string_view url) {
  auto p = split_url(url);
  if (!p) return "";
  std::string authority = p->authority;
  // user:password@ never belongs to the origin.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host = authority, port;
  auto close = authority.rfind(']');
  auto colon = authority.rfind(':');
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (port.empty()) port = p->scheme == "https" ? "443" : p->scheme == "http" ? "80" : "";
  return p->scheme + "://" + lower(host) + ":" + port;
}

std::string resolve_location(std::string_view base, std::string_view location) {
  std::string loc(location.substr(0, location.find('#')));
  auto b = split_url(base);
  if (split_url(loc) || !b) return loc;
  if (loc.rfind("//", 0) == 0) return b->scheme + ":" + loc;
  std::string root = b->scheme + "://" + b->authority;
  if (!loc.empty() && loc[0] == '/') return root + loc;
  std::string path = b->rest.substr(0, b->rest.find_first_of("?#"));
  if (loc.empty()) return root + b->rest.substr(0, b->rest.find('#'));
  if (loc[0] == '?') return root + (path.empty() ? "/" : path) + loc;
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
  return root + dir + loc;
}

HttpResponse http_send(const HttpRequest& request) {
  if (!request.keep_origin || !request.follow_redirects) return detail::platform_send(request);
  // Redirects are followed here, one hop at a time, so that none leaves the
  // origin the request was meant for.
  const std::string origin = url_origin(request.url);
  HttpRequest hop = request;
  hop.follow_redirects = false;
  for (int hops = 0;; ++hops) {
    HttpResponse res = detail::platform_send(hop);
    if (!is_redirect(res.status)) return res;
    auto location = find_header(res.headers, "Location");
    if (!location) return res;
    std::string next = resolve_location(hop.url, *location);
    std::string next_origin = url_origin(next);
    if (next_origin.empty() || next_origin != origin) throw RedirectRefused(next_origin.empty() ? "?" : next_origin);
    if (hops >= 10) throw TransportError("Maximum (10) redirects followed", false);
    hop.url = std::move(next);
    // As browsers and curl do: 303, and 301/302 after a POST, become a GET.
    if (res.status == 303 || (hop.method == "POST" && (res.status == 301 || res.status == 302))) {
      hop.method = "GET";
      hop.body.clear();
    }
  }
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

HttpError::HttpError(int status, std::string reason, HttpHeaders headers, std::string body)
    : AppError("HTTP Error " + std::to_string(status) + (reason.empty() ? "" : ": " + reason)),
      status_(status),
      headers_(std::move(headers)),
      body_(std::move(body)) {}

std::string http_get(const std::string& url, double timeout, const HttpHeaders& extra, bool keep_origin) {
  HttpRequest req;
  req.url = url;
  req.timeout = timeout;
  req.keep_origin = keep_origin;
  if (!find_header(extra, "User-Agent")) req.headers.emplace_back("User-Agent", std::string(kUserAgent));
  for (const auto& h : extra) req.headers.push_back(h);
  HttpResponse res = http_send(req);
  if (res.status < 200 || res.status > 299)
    throw HttpError(res.status, res.reason, std::move(res.headers), std::move(res.body));
  if (is_gzip(res.body)) return gzip_decompress(res.body);
  return std::move(res.body);
}

}  // namespace orv
