// Quotes of one price view remembered by skin record, wear and variant, for
// callers that ask for the same names again and again: the scanner and the
// evaluations it runs. The quotes are exactly the view's; only the look-ups
// are saved.
//
// Thread safety: one cache may be asked from many threads at once (the
// workers of one scan share it, so each quote is looked up once per scan).
// A slot is written once: the first thread to finish its look-up stores it,
// and a reference handed out stays valid and unchanged for the cache's life.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/data/skin.h"
#include "core/prices/selection.h"
#include "core/util/mutex.h"

namespace orv {

class QuoteCache {
 public:
  // `records`: the catalogue's record_count().
  QuoteCache(const PriceView& view, size_t records);
  ~QuoteCache();
  QuoteCache(const QuoteCache&) = delete;
  QuoteCache& operator=(const QuoteCache&) = delete;

  const PriceView& view() const { return view_; }
  const std::optional<SellQuote>& sell(const Skin& s, int wear, Variant v, Source src, std::optional<SellMode> mode);
  const std::optional<BuyQuote>& buy(const Skin& s, int wear, Variant v, Source src);
  // The view's sales history of the name, or null.
  const SalesEntry* sales(const Skin& s, int wear, Variant v);

 private:
  // One source (and sell mode): a state and a quote per slot. The quotes'
  // storage is left unconstructed until a slot is written.
  template <class Q>
  struct Table {
    explicit Table(size_t slots);
    ~Table();
    std::unique_ptr<std::atomic<uint8_t>[]> state;  // kEmpty, kWriting or kReady
    std::unique_ptr<std::byte[]> storage;           // slots × std::optional<Q>
    size_t slots;
    std::optional<Q>* at(size_t i) { return reinterpret_cast<std::optional<Q>*>(storage.get()) + i; }
  };
  static constexpr int kSources = 4;    // Source
  static constexpr int kSellModes = 6;  // none, then SellMode

  size_t slot(const Skin& s, int wear, Variant v) const {
    return (static_cast<size_t>(s.index()) * WEAR_COUNT + wear) * VARIANT_COUNT + static_cast<int>(v);
  }
  template <class Q, size_t N>
  Table<Q>& table(std::array<std::atomic<Table<Q>*>, N>& tables, size_t index);
  template <class Q, class Lookup>
  const std::optional<Q>& get(Table<Q>& t, size_t i, Lookup&& lookup);

  PriceView view_;
  size_t slots_;
  Mutex tables_mu_;  // taken only to make a table
  std::array<std::atomic<Table<SellQuote>*>, kSources * kSellModes> sells_{};
  std::array<std::atomic<Table<BuyQuote>*>, kSources> buys_{};
  std::array<std::atomic<Table<const SalesEntry*>*>, 1> sales_{};
};

}  // namespace orv
