// The price book: the one holder of every price the program knows (the
// Market.CSGO list, the Steam bulk feed, the Skinstrack list, the live Steam
// maps) and of the rules that turn them into quotes.
//
// One PriceBook exists per process; every thread shares it.
//
// Thread safety: every member may be called from any thread.
// - The maps live in an immutable PriceTables snapshot. Readers (buy, sell
//   and the other selection calls) allocate nothing and see either the old
//   or the new map whole. Each reading thread keeps the snapshot it last
//   used and checks a version counter per call: a look-up costs one atomic
//   load on top of the hash look-ups and takes no lock. Only the first
//   look-up of a thread after a publication copies the new snapshot's
//   pointer under a short internal lock (no download, no allocation).
// - Writers build new maps first and publish under a short writer lock that
//   is never held across a download; single-entry writes (put_steam,
//   put_depth, put_sales) copy their map, replace one entry and publish.
// - fees, cap_outliers and rub_per_usd are atomics: the last write wins.
//
// Construction loads the settings and every cache file; it makes no request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/settings.h"
#include "core/prices/constants.h"
#include "core/prices/json_read.h"
#include "core/prices/records.h"
#include "core/prices/selection.h"
#include "core/prices/tables.h"

namespace orv {

class PriceBook {
 public:
  // Loads settings.json (Settings::load) and the caches.
  PriceBook();
  // Same with a settings map of the caller's (tests, benchmarks).
  explicit PriceBook(std::shared_ptr<Settings> settings);
  PriceBook(const PriceBook&) = delete;
  PriceBook& operator=(const PriceBook&) = delete;

  // The shared settings map; saved whole by save_settings().
  const std::shared_ptr<Settings> settings;
  void save_settings() { settings->save(); }

  // --- selection (memory only; `now` from orv::clock() when a rule needs it) ---
  std::optional<BuyQuote> buy(std::string_view h, Source s) const;
  // A missing mode means sell_mode(), which reads the settings under their
  // lock: hot callers resolve it once and pass it (or use a view).
  std::optional<SellQuote> sell(std::string_view h, Source s,
                                std::optional<SellMode> mode = std::nullopt) const;
  std::optional<BuyQuote> steam_buy(std::string_view h) const;
  std::optional<BidInfo> bid_info(std::string_view h) const;
  std::optional<double> steam_bid(std::string_view h) const;
  std::optional<double> sale_price(std::string_view h) const;
  double price_step() const;
  bool steam_fresh(std::string_view h) const;
  bool steam_live_known_empty(std::string_view h) const;
  std::optional<ListingEntry> steam_live(std::string_view h) const;
  std::optional<ListingEntry> steam_listing(std::string_view h) const;
  std::optional<SteamSell> steam_price(std::string_view h, std::optional<SellMode> mode = std::nullopt) const;
  std::optional<MarketEntry> market_sell_price(std::string_view h) const;

  // The setting `sell_mode`: "history" when empty or missing.
  SellMode sell_mode() const;
  // Fees, outlier cap, rate and the default sell mode as they are now.
  PriceTerms terms() const;
  // A pinned snapshot with fixed terms and time for a whole scan or
  // evaluation (now defaults to the clock's time).
  PriceView view(std::optional<double> now = std::nullopt) const;

  // --- single values read by every evaluation ---
  Fees fees() const;
  void set_fees(const Fees& f);
  bool cap_outliers() const { return cap_outliers_.load(std::memory_order_relaxed); }
  void set_cap_outliers(bool on) { cap_outliers_.store(on, std::memory_order_relaxed); }
  // Roubles per US dollar; none when no rate is known.
  std::optional<double> rub_per_usd() const;
  void set_rub_per_usd(std::optional<double> rate);

  // --- snapshots of the maps ---
  std::shared_ptr<const PriceTables> tables() const {
    std::lock_guard<std::mutex> g(tables_mu_);
    return tables_;
  }
  std::shared_ptr<const MarketMap> market() const { return tables()->market; }
  std::shared_ptr<const SteamMap> steam() const { return tables()->steam; }
  std::shared_ptr<const BulkMap> steam_bulk() const { return tables()->steam_bulk; }
  std::shared_ptr<const ListingMap> steam_list() const { return tables()->steam_list; }
  std::shared_ptr<const BidMap> steam_bids() const { return tables()->steam_bids; }
  std::shared_ptr<const DepthMap> depth() const { return tables()->depth; }
  std::shared_ptr<const SalesMap> sales() const { return tables()->sales; }
  long long market_time() const { return tables()->market_time; }
  double steam_bulk_time() const { return tables()->steam_bulk_time; }
  double steam_list_time() const { return tables()->steam_list_time; }

  // --- writers of the live maps (fetches, tests, benchmarks) ---
  void put_steam(std::string_view h, LiveSteamEntry e);
  void put_depth(std::string_view h, DepthEntry e);
  void put_sales(std::string_view h, SalesEntry e);
  // Copies the current snapshot, lets f replace maps in the copy and
  // publishes it. f runs under the writer lock: it must not download.
  void update_tables(const std::function<void(PriceTables&)>& f);

  // --- bulk lists ---
  // Downloads, checks, stores and applies the Market.CSGO list. On any
  // failure the map, its time and its file stay as they were.
  void refresh_market();
  void refresh_steam_bulk();
  // True when a new list was downloaded and applied; false when nothing was
  // asked (no key, or the list is younger than 18 h, 1 h when forced).
  bool refresh_skinstrack(bool force = false);
  // Seconds since each list's time; none when there is no list.
  std::optional<double> market_age() const;
  std::optional<double> steam_bulk_age() const;
  std::optional<double> steam_list_age() const;
  // The Skinstrack list's age becomes unknown (a new key was entered).
  void reset_steam_list_time();
  // Apply a parsed document (also used at construction).
  void apply_market(const prices::PlainJson& doc);
  void apply_steam_bulk(const prices::PlainJson& doc);
  void apply_skinstrack(const prices::PlainJson& doc);  // throws when no Steam price

  std::string skinstrack_key() const { return settings->skinstrack_key(); }
  // Stores the trimmed key (none as empty) and saves the settings.
  void set_skinstrack_key(const std::optional<std::string>& key);
  // Skinstrack downloads counted in the current calendar month.
  long long skinstrack_used() const;

  // --- caches ---
  // Writes the sales and depth caches, at most once per 15 s unless forced.
  void save_steam_cache(bool force = false);
  // Writes the whole live Steam map to steam_prices.json; throws on failure.
  void save_steam();
  struct CacheSize {
    size_t sales = 0;
    size_t depth = 0;
  };
  CacheSize steam_cache_size() const;

 private:
  void load_cache();
  void count_skinstrack_download();
  // The calling thread's snapshot, renewed when the version moved on. Valid
  // until the same thread asks again; never call it twice in one look-up.
  const PriceTables& current() const;
  Selector selector() const { return Selector(current(), terms_without_mode()); }
  PriceTerms terms_without_mode() const;

  const uint64_t id_;
  // The published snapshot. The lock covers only copying the pointer: the
  // atomic shared_ptr of the standard library locks the same way, with a
  // spin bit, on every load.
  mutable std::mutex tables_mu_;
  std::shared_ptr<const PriceTables> tables_;
  std::atomic<uint64_t> version_{1};
  std::mutex write_mu_;  // serialises writers; readers never wait for it

  std::atomic<double> fee_market_{DEFAULT_FEES.market};
  std::atomic<double> fee_steam_{DEFAULT_FEES.steam};
  std::atomic<bool> cap_outliers_{true};
  std::atomic<double> rub_per_usd_{0};  // 0: no rate

  // Each downloaded list's file write and publication happen together, so
  // two refreshes at once end with the file and the map of the same one.
  std::mutex market_file_mu_, bulk_file_mu_, skinstrack_file_mu_;
  std::mutex cache_save_mu_;  // guards last_cache_save_ and the cache files
  double last_cache_save_ = 0;
  std::mutex steam_save_mu_;  // steam_prices.json
};

}  // namespace orv
