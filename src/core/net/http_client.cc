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

}  // namespace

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

std::string http_get(const std::string& url, double timeout, const HttpHeaders& extra) {
  HttpRequest req;
  req.url = url;
  req.timeout = timeout;
  if (!find_header(extra, "User-Agent")) req.headers.emplace_back("User-Agent", std::string(kUserAgent));
  for (const auto& h : extra) req.headers.push_back(h);
  HttpResponse res = http_send(req);
  if (res.status < 200 || res.status > 299)
    throw HttpError(res.status, res.reason, std::move(res.headers), std::move(res.body));
  if (is_gzip(res.body)) return gzip_decompress(res.body);
  return std::move(res.body);
}

}  // namespace orv
