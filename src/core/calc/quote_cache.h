// Quotes of one price view remembered by skin record, wear and variant, for
// callers that ask for the same names again and again: the scanner and the
// evaluations it runs. The quotes are exactly the view's; only the look-ups
// are saved.
//
// Thread safety: none; one cache belongs to one thread (a scan).
#pragma once

#include <optional>
#include <vector>

#include "core/data/skin.h"
#include "core/prices/selection.h"

namespace orv {

class QuoteCache {
 public:
  // `records`: the catalogue's record_count().
  QuoteCache(const PriceView& view, size_t records);

  const PriceView& view() const { return view_; }
  const std::optional<SellQuote>& sell(const Skin& s, int wear, Variant v, Source src, std::optional<SellMode> mode);
  const std::optional<BuyQuote>& buy(const Skin& s, int wear, Variant v, Source src);

 private:
  template <class Q>
  struct Table {
    Source src;
    std::optional<SellMode> mode;
    std::vector<char> known;
    std::vector<std::optional<Q>> quotes;
  };
  size_t slot(const Skin& s, int wear, Variant v) const {
    return (static_cast<size_t>(s.index()) * WEAR_COUNT + wear) * VARIANT_COUNT + static_cast<int>(v);
  }
  template <class Q>
  Table<Q>& table(std::vector<Table<Q>>& tables, Source src, std::optional<SellMode> mode);

  PriceView view_;
  size_t slots_;
  std::vector<Table<SellQuote>> sells_;
  std::vector<Table<BuyQuote>> buys_;
};

}  // namespace orv
