// CSFloat: the cheapest buy-now listings of one name by float, and what a
// float range costs over the name without bounds.
#include <algorithm>
#include <cstdio>

#include "core/net/urls.h"
#include "core/prices/key_test.h"
#include "core/prices/live_docs.h"
#include "core/prices/price_book.h"
#include "core/prices/service.h"
#include "core/prices/service_errors.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/gzip.h"

namespace orv {

namespace {

using prices::PlainJson;

std::string six_decimals(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", x);
  return buf;
}

// The mean of the first n prices (fewer when there are fewer).
std::optional<double> mean_of_first(const std::vector<double>& prices, long long n) {
  if (prices.empty()) return std::nullopt;
  size_t k = std::min(prices.size(), static_cast<size_t>(n));
  double sum = 0;
  for (size_t i = 0; i < k; ++i) sum += prices[i];
  return sum / static_cast<double>(k);
}

class CsfloatService final : public PriceService {
 public:
  std::string_view id() const override { return "csfloat"; }
  std::string_view name() const override { return "CSFloat"; }
  std::span<const ServicePacing> pacing() const override {
    static constexpr ServicePacing lanes[] = {{"listings", CSFLOAT_DELAY}};
    return lanes;
  }
  std::span<const ServiceTimeout> timeouts() const override {
    static constexpr ServiceTimeout t[] = {{"listings", &NetTimeouts::csfloat}};
    return t;
  }
  Setting<std::string> SettingsValues::*key_setting() const override { return &SettingsValues::csfloat_key; }
  KeyTestResult test_key(PriceBook& book, bool same_key) const override {
    // A cached answer to the test's query passes only the key it was fetched
    // with: a changed key is always sent.
    return run_key_test(
        [&] { book.csfloat_listings(KEY_TEST_NAME, std::nullopt, std::nullopt, 1, same_key); });
  }
  int key_turn() const override { return 2; }
  std::string_view key_site() const override { return "CSFLOAT_SITE"; }
  std::string_view about() const override { return "— лоты CSFloat по float: во сколько обходится узкое окно"; }
  std::string_view key_help() const override { return "Ключ — в профиле CSFloat, в настройках разработчика."; }
};

}  // namespace

const PriceService& csfloat_service() {
  static const CsfloatService service;
  return service;
}

void PriceBook::set_csfloat_key(const std::optional<std::string>& key) { csfloat_service().store_key(*this, key); }

FloatListings PriceBook::csfloat_listings(std::string_view h, std::optional<double> lo,
                                          std::optional<double> hi, long long n, bool use_cache) {
  const std::string cache_key = csfloat_cache_key(h, lo, hi, n);
  if (use_cache) {
    auto held = csfloat_cache();
    const FloatListings* cached = find_entry(*held, cache_key);
    if (cached && clock().now() - cached->ts < CSFLOAT_MAX_AGE) return *cached;
  }
  const std::string key = csfloat_key();
  if (key.empty()) throw CSFloatError("Не задан ключ CSFloat");

  QueryParams query = {{"market_hash_name", std::string(h)},
                       {"sort_by", "lowest_price"},
                       {"limit", std::to_string(std::clamp<long long>(n, 1, CSFLOAT_MAX_LIMIT))},
                       {"type", "buy_now"}};
  if (lo) query.emplace_back("min_float", six_decimals(*lo));
  if (hi) query.emplace_back("max_float", six_decimals(*hi));
  HttpRequest req;
  req.url = service_url("CSFLOAT") + "/api/v1/listings?" + form_encode(query);
  req.headers = {{"Authorization", key}, {"User-Agent", SERVICE_USER_AGENT}, {"Accept", "application/json"}};
  req.timeout = timeouts().csfloat;
  req.keep_origin = true;

  // Only the spacing and the request run under the lock.
  HttpResponse res = pacer(csfloat_service()).run(
      [](double s) { cancellable_sleep(s); },
      [&] {
        try {
          return http_send(req);
        } catch (const TransportError& e) {
          throw CSFloatError("Нет связи с CSFloat: " + prices::without_secret(e.what(), key));
        }
      });
  if (res.status == 401 || res.status == 403)
    throw KeyRefusedError<CSFloatError>("CSFloat не принял ключ. Проверь его в «Настройках».");
  if (res.status == 429) throw CSFloatError("CSFloat временно ограничил запросы, попробуй через пару минут.");
  if (res.status < 200 || res.status > 299)
    throw CSFloatError("CSFloat ответил ошибкой " + std::to_string(res.status));

  std::string body = is_gzip(res.body) ? gzip_decompress(res.body) : std::move(res.body);
  FloatListings out = prices::read_float_listings(prices::parse_keyed(body, key));
  out.ts = clock().now();
  update_tables([&](PriceTables& t) {
    auto m = std::make_shared<FloatListingsMap>(*t.csfloat_cache);
    m->insert_or_assign(cache_key, out);
    t.csfloat_cache = std::move(m);
  });
  return out;
}

FloatPremium PriceBook::float_premium(std::string_view h, double lo, double hi, long long n) {
  n = std::max<long long>(n, 1);
  FloatListings any = csfloat_listings(h, std::nullopt, std::nullopt, n);
  FloatListings need = csfloat_listings(h, lo, hi, n);
  FloatPremium p;
  p.lo = lo;
  p.hi = hi;
  p.need_count = static_cast<long long>(need.prices.size());
  p.any_count = static_cast<long long>(any.prices.size());
  p.any_avg = mean_of_first(any.prices, n);
  p.need_avg = mean_of_first(need.prices, n);
  if (!need.prices.empty()) p.need_min = need.prices.front();
  if (p.need_avg && p.any_avg && *p.need_avg != 0 && *p.any_avg != 0)
    p.factor = std::max(1.0, *p.need_avg / *p.any_avg);
  return p;
}

}  // namespace orv
