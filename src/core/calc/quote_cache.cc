#include "core/calc/quote_cache.h"

namespace orv {

QuoteCache::QuoteCache(const PriceView& view, size_t records)
    : view_(view), slots_(records * WEAR_COUNT * VARIANT_COUNT) {}

template <class Q>
QuoteCache::Table<Q>& QuoteCache::table(std::vector<Table<Q>>& tables, Source src, std::optional<SellMode> mode) {
  for (auto& t : tables)
    if (t.src == src && t.mode == mode) return t;
  tables.push_back(Table<Q>{src, mode, std::vector<char>(slots_, 0), std::vector<std::optional<Q>>(slots_)});
  return tables.back();
}

const std::optional<SellQuote>& QuoteCache::sell(const Skin& s, int wear, Variant v, Source src,
                                                 std::optional<SellMode> mode) {
  auto& t = table(sells_, src, mode);
  size_t i = slot(s, wear, v);
  if (!t.known[i]) {
    t.quotes[i] = view_.sell(s.market_name(wear, v), src, mode);
    t.known[i] = 1;
  }
  return t.quotes[i];
}

const std::optional<BuyQuote>& QuoteCache::buy(const Skin& s, int wear, Variant v, Source src) {
  auto& t = table(buys_, src, std::nullopt);
  size_t i = slot(s, wear, v);
  if (!t.known[i]) {
    t.quotes[i] = view_.buy(s.market_name(wear, v), src);
    t.known[i] = 1;
  }
  return t.quotes[i];
}

}  // namespace orv
