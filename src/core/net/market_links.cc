#include "core/net/market_links.h"

#include "core/net/urls.h"

namespace orv {

std::string encode_market_name(std::string_view name) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size() * 3);
  for (unsigned char c : name) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '.' || c == '-' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

MarketLinks market_links(std::string_view market_name, std::string_view lang) {
  std::string name = encode_market_name(market_name);
  MarketLinks l;
  l.market = "https://" + site_host("MARKET_SITE") + "/" + (lang == "ru" ? "ru" : "en") + "/?search=" + name;
  l.steam = "https://" + site_host("STEAM_SITE") + "/market/listings/730/" + name;
  l.csfloat = "https://" + site_host("CSFLOAT_SITE") + "/search?market_hash_name=" + name;
  return l;
}

std::string listing_link(std::string_view site, std::string_view market_name, std::string_view id,
                         std::string_view lang) {
  if (id.empty() || id.size() > 40) return "";
  for (unsigned char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return "";
  if (site == "csfloat") return "https://" + site_host("CSFLOAT_SITE") + "/item/" + std::string(id);
  if (site == "market") return market_links(market_name, lang).market + "&id=" + std::string(id);
  return "";
}

}  // namespace orv
