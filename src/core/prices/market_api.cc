// The Market.CSGO web API: single calls with its error rules, and the
// current offers of many names with their floats.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "core/net/urls.h"
#include "core/prices/key_test.h"
#include "core/prices/live_docs.h"
#include "core/prices/price_book.h"
#include "core/prices/service.h"
#include "core/prices/service_errors.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/strings.h"

namespace orv {

namespace {

using prices::PlainJson;

const char* const kKeyMessage = "Market.CSGO не принял ключ. Проверь его в «Настройках».";

bool names_key(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("key") != std::string::npos;
}

bool names_key_in_russian(std::string_view text) {
  return text.find("ключ") != std::string_view::npos || text.find("Ключ") != std::string_view::npos;
}

// Market.CSGO: its price list (bulk_feeds.cc, with its fixed time-out) and
// its web API, which takes the key. API calls are not paced.
class MarketService final : public PriceService {
 public:
  std::string_view id() const override { return "market"; }
  std::string_view name() const override { return "Market.CSGO"; }
  std::span<const ServiceTimeout> timeouts() const override {
    static constexpr ServiceTimeout t[] = {{"API call", &NetTimeouts::market_api},
                                           {"offers", &NetTimeouts::market_offers}};
    return t;
  }
  Setting<std::string> SettingsValues::*key_setting() const override { return &SettingsValues::market_key; }
  KeyTestResult test_key(PriceBook& book, bool) const override {
    return run_key_test([&] { book.market_api("get-money"); });
  }
  int key_turn() const override { return 1; }
  std::string_view key_site() const override { return "MARKET_SITE"; }
  std::string_view about() const override { return "— лоты Market.CSGO с float для проверки контрактов"; }
  std::string_view key_help() const override { return "Ключ API — в профиле на сайте Market.CSGO."; }
};

}  // namespace

const PriceService& market_service() {
  static const MarketService service;
  return service;
}

void PriceBook::set_market_key(const std::optional<std::string>& key) { market_service().store_key(*this, key); }

PlainJson PriceBook::market_api(std::string_view method, const QueryParams& params,
                                std::optional<double> timeout) {
  const std::string key = market_key();
  if (key.empty()) throw MarketError("Не задан ключ Market.CSGO");
  QueryParams query;
  query.reserve(params.size() + 1);
  query.emplace_back("key", key);
  query.insert(query.end(), params.begin(), params.end());
  const std::string url =
      service_url("MARKET_API") + "/api/v2/" + url_encode(method) + "?" + form_encode(query);

  std::string body;
  try {
    body = http_get(url, timeout ? *timeout : timeouts().market_api, {}, /*keep_origin=*/true);
  } catch (const HttpError& e) {
    if (e.status() == 401 || e.status() == 403) throw KeyRefusedError<MarketError>(kKeyMessage);
    if (e.status() == 429)
      throw MarketError("Market.CSGO временно ограничил запросы, попробуй через минуту.");
    throw MarketError("Market.CSGO ответил ошибкой " + std::to_string(e.status()));
  } catch (const TransportError& e) {
    throw MarketError("Нет связи с Market.CSGO: " + prices::without_secret(e.what(), key));
  }
  PlainJson answer = prices::parse_keyed(body, key);
  if (const PlainJson* ok = field(answer, "success"); ok && ok->is_boolean() && !ok->get<bool>()) {
    const PlainJson* err = field(answer, "error");
    std::string text = !err || err->is_null() ? "" : err->is_string() ? err->get<std::string>() : err->dump();
    if (names_key(text)) throw KeyRefusedError<MarketError>(kKeyMessage);
    text = prices::service_text(prices::without_secret(text, key));
    // A refusal in Russian names the key too; its own words are shown.
    if (names_key_in_russian(text)) throw KeyRefusedError<MarketError>("Market.CSGO: " + text);
    throw MarketError("Market.CSGO: " + (text.empty() ? std::string("ошибка") : text));
  }
  return answer;
}

ByName<std::vector<MarketOffer>> PriceBook::fetch_market_offers(const std::vector<std::string>& names) {
  ByName<std::vector<MarketOffer>> result;
  std::vector<std::string> needed;
  {
    std::unordered_set<std::string_view> seen;
    auto held = market_offers();
    const double now = clock().now();
    for (const std::string& h : names) {
      if (!seen.insert(h).second) continue;
      const MarketOffers* cached = find_entry(*held, h);
      if (cached && now - cached->ts < MARKET_OFFERS_MAX_AGE)
        result.insert_or_assign(h, cached->offers);
      else
        needed.push_back(h);
    }
  }
  const double timeout = timeouts().market_offers;
  for (size_t from = 0; from < needed.size(); from += MARKET_OFFERS_CHUNK) {
    const size_t to = std::min(needed.size(), from + MARKET_OFFERS_CHUNK);
    QueryParams params;
    for (size_t i = from; i < to; ++i) params.emplace_back("list_hash_name[]", needed[i]);
    params.emplace_back("extended", "1");
    PlainJson answer = market_api("search-list-items-by-hash-name-all", params, timeout);

    const double factor = prices::market_price_factor(answer, rub_per_usd());
    const double now = clock().now();
    ByName<MarketOffers> fetched;
    for (size_t i = from; i < to; ++i) {
      MarketOffers entry;
      entry.ts = now;
      entry.offers = prices::read_market_offers(answer, needed[i], factor);
      result.insert_or_assign(needed[i], entry.offers);
      fetched.insert_or_assign(needed[i], std::move(entry));
    }
    update_tables([&](PriceTables& t) {
      auto m = std::make_shared<MarketOffersMap>(*t.market_offers);
      for (auto& [name, entry] : fetched) m->insert_or_assign(name, std::move(entry));
      t.market_offers = std::move(m);
    });
  }
  return result;
}

}  // namespace orv
