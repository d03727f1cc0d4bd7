// Opening links in the user's browser. The page sends either an address, a
// market name with the site whose link it wants (built here by the rules of
// market_links, so the page never composes market addresses itself), or the
// service whose key the trader wants to get (its web site); either way only
// addresses on the allow-list leave the program.
#include "server/open_route.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n/lang.h"
#include "core/net/market_links.h"
#include "core/net/urls.h"
#include "core/prices/service_registry.h"
#include "core/util/errors.h"

namespace orv::server {

namespace {

constexpr const char* kRefused = "Эту ссылку открыть нельзя";
// Far above any market or key-site link, far below what a program can be
// started with (Windows takes 32 767 characters, Linux 128 KiB per argument).
constexpr size_t kMaxLink = 4096;

// The web site of every service whose key is made there, Telegram's link
// site, and Steam's market pages.
std::vector<std::string> allowed_prefixes() {
  std::vector<std::string> out;
  for (const PriceService* s : keyed_services())
    if (!s->key_site().empty()) out.push_back("https://" + site_host(s->key_site()) + "/");
  out.push_back("https://" + site_host("TELEGRAM_SITE") + "/");
  out.push_back("https://" + site_host("STEAM_SITE") + "/market/");
  return out;
}

// A path segment that a browser resolves as "." or "..".
bool dot_segment(std::string_view segment) {
  std::string plain;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && segment.size() - i >= 3 && segment[i + 1] == '2' &&
        (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      plain += '.';
      i += 2;
    } else {
      plain += segment[i];
    }
  }
  return plain == "." || plain == "..";
}

// The web site where the key of a keyed service is made; "" for another word.
std::string key_page(std::string_view service) {
  const PriceService* s = find_service(service);
  if (!s || !s->keyed() || s->key_site().empty()) return "";
  return "https://" + site_host(s->key_site()) + "/";
}

}  // namespace

bool allowed_link(std::string_view url) {
  bool prefixed = false;
  for (const std::string& p : allowed_prefixes()) prefixed = prefixed || url.substr(0, p.size()) == p;
  if (!prefixed) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
  std::string_view path = url.substr(std::string_view("https://").size());
  path = path.substr(0, std::min(path.find('?'), path.find('#')));
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    if (dot_segment(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

void add_open_route(Routes& routes) {
  routes.post("/api/open", [](App& app, const Request&, const Json& body) {
    std::string url;
    if (auto id = as_text(field(body, "listing_id"))) {
      url = listing_link(as_text(field(body, "site")).value_or(""), as_text(field(body, "market_name")).value_or(""),
                         *id, current_lang());
    } else if (auto name = as_text(field(body, "market_name"))) {
      MarketLinks links = market_links(*name, current_lang());
      std::string site = as_text(field(body, "site")).value_or("");
      if (site == "market")
        url = links.market;
      else if (site == "steam")
        url = links.steam;
      else if (site == "csfloat")
        url = links.csfloat;
    } else if (auto service = as_text(field(body, "key_site"))) {
      url = key_page(*service);
    } else {
      url = as_text(field(body, "url")).value_or("");
    }
    if (url.size() > kMaxLink) throw RouteError(400, "Ссылка слишком длинная, её не открыть");
    if (url.empty() || !allowed_link(url)) throw RouteError(400, kRefused);
    // A machine without a browser opener says so instead of pretending.
    if (!app.open_url(url))
      return JsonReply{Json{{"ok", false}, {"url", url}, {"error", "Не получилось открыть браузер"}}};
    return JsonReply{Json{{"ok", true}, {"url", url}}};
  });
}

}  // namespace orv::server
