#include "core/calc/quote_cache.h"

#include <new>
#include <thread>
#include <type_traits>

namespace orv {

namespace {
constexpr uint8_t kEmpty = 0, kWriting = 1, kReady = 2;
}

template <class Q>
QuoteCache::Table<Q>::Table(size_t n)
    : state(new std::atomic<uint8_t>[n]()), storage(new std::byte[n * sizeof(std::optional<Q>)]), slots(n) {
  static_assert(alignof(std::optional<Q>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
}

template <class Q>
QuoteCache::Table<Q>::~Table() {
  if constexpr (!std::is_trivially_destructible_v<std::optional<Q>>) {
    for (size_t i = 0; i < slots; ++i)
      if (state[i].load(std::memory_order_relaxed) == kReady) at(i)->~optional();
  }
}

QuoteCache::QuoteCache(const PriceView& view, size_t records)
    : view_(view), slots_(records * WEAR_COUNT * VARIANT_COUNT) {}

QuoteCache::~QuoteCache() {
  for (auto& t : sells_) delete t.load(std::memory_order_relaxed);
  for (auto& t : buys_) delete t.load(std::memory_order_relaxed);
  for (auto& t : sales_) delete t.load(std::memory_order_relaxed);
}

template <class Q, size_t N>
QuoteCache::Table<Q>& QuoteCache::table(std::array<std::atomic<Table<Q>*>, N>& tables, size_t index) {
  if (Table<Q>* t = tables[index].load(std::memory_order_acquire)) return *t;
  MutexLock g(tables_mu_);
  Table<Q>* t = tables[index].load(std::memory_order_relaxed);
  if (!t) {
    t = new Table<Q>(slots_);
    tables[index].store(t, std::memory_order_release);
  }
  return *t;
}

// The slot's quote: looked up when no thread has stored it yet. Two threads
// may look it up at once; the first to finish stores it, and the other
// waits the few instructions that takes.
template <class Q, class Lookup>
const std::optional<Q>& QuoteCache::get(Table<Q>& t, size_t i, Lookup&& lookup) {
  std::atomic<uint8_t>& state = t.state[i];
  if (state.load(std::memory_order_acquire) != kReady) {
    std::optional<Q> q = lookup();
    uint8_t expected = kEmpty;
    if (state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
      new (t.at(i)) std::optional<Q>(std::move(q));
      state.store(kReady, std::memory_order_release);
    } else {
      while (state.load(std::memory_order_acquire) != kReady) std::this_thread::yield();
    }
  }
  return *t.at(i);
}

const std::optional<SellQuote>& QuoteCache::sell(const Skin& s, int wear, Variant v, Source src,
                                                 std::optional<SellMode> mode) {
  const size_t index = static_cast<size_t>(src) * kSellModes + (mode ? 1 + static_cast<size_t>(*mode) : 0);
  return get(table(sells_, index), slot(s, wear, v), [&] { return view_.sell(s.market_name(wear, v), src, mode); });
}

const std::optional<BuyQuote>& QuoteCache::buy(const Skin& s, int wear, Variant v, Source src) {
  return get(table(buys_, static_cast<size_t>(src)), slot(s, wear, v),
             [&] { return view_.buy(s.market_name(wear, v), src); });
}

const SalesEntry* QuoteCache::sales(const Skin& s, int wear, Variant v) {
  return *get(table(sales_, 0), slot(s, wear, v), [&] {
    return std::optional<const SalesEntry*>(find_entry(*view_.tables().sales, s.market_name(wear, v)));
  });
}

}  // namespace orv
