// The price book: the one holder of every price the program knows (the
// Market.CSGO list, the Steam bulk feed, the Skinstrack list, the live Steam
// maps). The rules that turn them into quotes are the Selector's
// (selection.h): the book hands one out through quote() and view().
//
// One PriceBook exists per process; every thread shares it.
//
// Thread safety: every member may be called from any thread.
// - The maps live in an immutable PriceTables snapshot. Readers (the
//   Selector of quote()) allocate nothing and see either the old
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
// - The live services (Steam, CS2Cap, CSFloat) are paced: each spaced kind
//   of request their registry entry names (service.h) has one Pacer lock
//   that orders its requests and spaces their starts; it is the only lock
//   ever held across a download. Market.CSGO API calls are not paced.
//
// Construction loads every cache file; it makes no request.
//
// Keys are secrets: no message, log line or reply of the price book carries
// one (service errors are stripped of them before they become messages).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data/settings.h"
#include "core/net/http_client.h"
#include "core/prices/constants.h"
#include "core/prices/market_records.h"
#include "core/prices/pacing.h"
#include "core/prices/plain_json.h"
#include "core/prices/records.h"
#include "core/prices/selection.h"
#include "core/prices/service.h"
#include "core/prices/tables.h"
#include "core/util/mutex.h"
#include "core/util/single_flight.h"

namespace orv {

class PriceBook final : public SellModeSource {
 public:
  // Holds the settings store it is given and loads the caches.
  explicit PriceBook(std::shared_ptr<Settings> settings);
  PriceBook(const PriceBook&) = delete;
  PriceBook& operator=(const PriceBook&) = delete;

  // The shared settings map; saved whole by save_settings().
  const std::shared_ptr<Settings> settings;
  void save_settings() { settings->save(); }

  // --- quotes (memory only; `now` from orv::clock() when a rule needs it) ---
  // Runs f with a Selector over the calling thread's snapshot of the maps
  // and the terms as they are now, and returns what f returns: the one way
  // to ask the book for single quotes. A call without a sell mode reads the
  // setting `sell_mode`, under the settings lock, only when it needs it:
  // hot callers pass the mode (or hold a view). The Selector must not
  // outlive f, nor be used after f asks any book for quotes again.
  template <class F>
  decltype(auto) quote(F&& f) const {
    return std::forward<F>(f)(static_cast<const Selector&>(selector()));
  }

  // The setting `sell_mode`: "history" when empty or missing.
  SellMode sell_mode() const override;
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
  // Sets the rate to what `rate` returns now (0: none), one caller at a
  // time, so two copies racing never leave the older rate behind.
  void sync_rub_per_usd(const std::function<double()>& rate) EXCLUDES(rate_sync_mu_);

  // --- snapshots of the maps ---
  std::shared_ptr<const PriceTables> tables() const {
    MutexLock g(tables_mu_);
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
  // failure the map, its time and its file stay as they were; so they do
  // when the new list is empty or less than half as long as the held one.
  // A refresh asked for while one of the same list runs joins it (one
  // download, its outcome for both callers).
  // A list far smaller than the catalogue's market names is refused too
  // (see set_catalogue_names), also when nothing is held yet.
  void refresh_market();
  // The count of market names of the catalogue the program runs with
  // (SkinDB::market_name_count); 0, the default, sets no floor.
  void set_catalogue_names(size_t n) { catalogue_names_.store(n, std::memory_order_relaxed); }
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

  // --- Steam live data (steam_live.cc) ---
  // Every Steam request runs the calling thread's cancel check (pacing.h)
  // before each attempt and inside its cancellable waits (the spacing wait
  // and the 60/120/180 s pauses after a 429); a fired check ends it with
  // Cancelled "Проверка остановлена". Failures are SteamDepthError with the
  // user's message ("Steam ограничил запросы, ..." for a rate limit, "Steam
  // ответил ошибкой {code}", "Нет связи со Steam ({reason})"); a body that
  // is not JSON is a ParseError. A failed fetch leaves the cached entry of
  // the name as it was. The server sets rub_per_usd before it fetches.

  // The order histogram of h. Served from `depth` when younger than
  // DEPTH_MAX_AGE (with a `bid` field and v = 2); otherwise one request
  // through the name-id map (loaded on first need), paced DEPTH_DELAY
  // apart, in roubles converted at rub_per_usd when a rate is set. Stores
  // the entry in `depth` (and the cache file, at most every 15 s) and, when
  // the ladder has a point, a LiveSteamEntry with the bid in `steam`.
  // Returns none, without a request, when the name has no Steam name id.
  // Waits: the spacing, up to 360 s of 429 pauses, 11 s of 5xx waits, plus
  // at most four time-outs (timeouts().depth), all inside the histogram lock.
  std::optional<DepthEntry> fetch_depth(std::string_view h);
  // The sales history of h: served from `sales` when younger than
  // SALES_MAX_AGE (the empty form too); otherwise the listing page, paced
  // SALES_DELAY apart (the lock is held through the download and its
  // retries). Every history on the page is stored under its own name; h
  // gets the empty form when the page holds none for it. Histories in
  // roubles need a rate ("Steam отдал цены в рублях, а курс доллара не
  // загружен"); another currency fails ("Steam отдал историю в незнакомой
  // валюте ..."); a history with unreadable points fails ("Steam отдал
  // историю продаж в незнакомом виде"). A failing block ends the fetch;
  // the histories stored before it stay.
  SalesEntry fetch_sales(std::string_view h);
  // Installs the calling thread's cancel check (empty: none), seen by every
  // Steam request and wait of that thread only; see pacing.h (CancelScope
  // installs one for a scope).
  static void set_cancel_check(CancelCheck check) { orv::set_cancel_check(std::move(check)); }
  // The note shown while a Steam request waits out a rate limit ("Steam
  // попросил подождать, продолжу через {minutes} мин"); none otherwise.
  std::optional<std::string> steam_wait_note() const;
  // The name-id map, loaded on first need from steam_nameids.json or
  // downloaded when the file is missing or older than NAMEIDS_MAX_AGE.
  // When the download fails and no file exists, the map stays empty for the
  // rest of the run (one try per run). A file that cannot be parsed is set
  // aside and the failure raised; the next call tries again.
  std::shared_ptr<const NameIdMap> load_nameids();
  // The map as loaded; null before the first load.
  std::shared_ptr<const NameIdMap> nameids() const;
  // One Steam GET with its retries (at most STEAM_ATTEMPTS): a 429 in the
  // first three attempts waits 60/120/180 s (by the attempt's number) with
  // the wait note set; a 5xx in the first two waits 3 s / 8 s (not
  // cancellable). `what` names the data in the rate-limit message.
  std::string steam_get(const std::string& url, double timeout, const HttpHeaders& headers = {},
                        std::string_view what = "данные");

  // --- keyed market services (cs2cap.cc, market_api.cc, csfloat.cc) ---
  // The trimmed keys; empty when not set.
  std::string cs2cap_key() const { return settings->cs2cap_key(); }
  std::string market_key() const { return settings->market_key(); }
  std::string csfloat_key() const { return settings->csfloat_key(); }
  // Each stores the trimmed key (none as empty) and saves the settings; a
  // new CS2Cap key also drops quota_remaining and quota_reset.
  void set_cs2cap_key(const std::optional<std::string>& key);
  void set_market_key(const std::optional<std::string>& key);
  void set_csfloat_key(const std::optional<std::string>& key);
  // The CS2Cap quota from the settings.
  QuotaInfo quota() const;

  // The live lowest Steam listing of h through CS2Cap. Unless forced, a
  // fresh `steam` entry (STEAM_MAX_AGE) is returned without a key or a
  // request. Otherwise, under the CS2Cap lock, CS2CAP_DELAY after the
  // previous request: one request; a 429 waits its Retry-After (60 s
  // without one, not cancellable) and repeats, spaced like any request, at
  // most CS2CAP_RATE_REPEATS times (then "CS2Cap временно ограничил
  // запросы, …"); a Retry-After above 120 s means the month is used up
  // ("Бесплатные запросы CS2Cap на этот месяц закончились."). The quota
  // headers of every answer go to the settings, saved after every fetch.
  // Stores the entry in `steam` (a null price when CS2Cap has no fresh
  // Steam listing: the name is then known empty for an hour) and writes
  // steam_prices.json. Throws CS2CapError with the user's message.
  LiveSteamEntry fetch_steam(std::string_view h, bool force = false);
  // One Market.CSGO web API call: /api/v2/<method>?key=<key>&<params>.
  // Throws MarketError for no key, a refused key (also a `success` false
  // whose error names the key), a rate limit ("... ограничил ..."), another
  // status, no connection and `success` false; a body that is not JSON is a
  // ParseError. Not paced; waits at most the time-out (timeouts().market_api
  // when none is given).
  prices::PlainJson market_api(std::string_view method, const QueryParams& params = {},
                               std::optional<double> timeout = std::nullopt);
  // Every current Market.CSGO offer of the names (each once, first
  // appearance first), ascending price, in USD: reused for
  // MARKET_OFFERS_MAX_AGE, the others asked MARKET_OFFERS_CHUNK names per
  // request. Prices in roubles need a rate; another currency fails. A
  // failing chunk ends the call; the chunks before it stay cached.
  ByName<std::vector<MarketOffer>> fetch_market_offers(const std::vector<std::string>& names);
  // The cheapest CSFloat buy-now listings of h within the float bounds (none:
  // unbounded), n of them (sent as 1 to 50). Reused for CSFLOAT_MAX_AGE under
  // csfloat_cache_key() with or without a key; otherwise one request under
  // the CSFloat lock, CSFLOAT_DELAY after the previous one (not
  // cancellable). Throws CSFloatError with the user's message. Without
  // `use_cache` the request is made whatever the cache holds (a new key's
  // test) and its answer cached.
  FloatListings csfloat_listings(std::string_view h, std::optional<double> lo, std::optional<double> hi,
                                 long long n = 10, bool use_cache = true);
  // The price factor of the float range lo..hi over the unbounded listings
  // of h (n at least 1): at most two CSFloat requests, one when the
  // unbounded answer is cached.
  FloatPremium float_premium(std::string_view h, double lo, double hi, long long n);
  std::shared_ptr<const MarketOffersMap> market_offers() const { return tables()->market_offers; }
  std::shared_ptr<const FloatListingsMap> csfloat_cache() const { return tables()->csfloat_cache; }

  // The pacer of the spaced kind of request `lane` (an index into the
  // service's pacing()) of a service of the registry; one per book.
  Pacer& pacer(const PriceService& service, size_t lane = 0);

  // Network time-outs of the live services (tests shorten them).
  NetTimeouts timeouts() const;
  void set_timeouts(const NetTimeouts& t);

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
  void refresh_market_now();
  void refresh_steam_bulk_now();
  bool refresh_skinstrack_now(bool force);
  // Steam waits that also clear the wait note when they end in Cancelled.
  void steam_check_cancel();
  void steam_sleep(double seconds);
  void set_wait_note(std::optional<std::string> note);
  std::shared_ptr<const NameIdMap> read_nameids();
  prices::PlainJson cs2cap_request(std::string_view h);
  void remember_quota(const HttpHeaders& headers);
  // The calling thread's snapshot, renewed when the version moved on. Valid
  // until the same thread asks again; never call it twice in one look-up.
  const PriceTables& current() const;
  Selector selector() const { return Selector(current(), terms_without_mode(), *this); }
  PriceTerms terms_without_mode() const;

  const uint64_t id_;
  // The published snapshot. The lock covers only copying the pointer: the
  // atomic shared_ptr of the standard library locks the same way, with a
  // spin bit, on every load.
  mutable Mutex tables_mu_;
  std::shared_ptr<const PriceTables> tables_ GUARDED_BY(tables_mu_);
  std::atomic<uint64_t> version_{1};
  // Serialises writers (a new snapshot built from the last); readers never
  // wait for it.
  Mutex write_mu_;

  std::atomic<double> fee_market_{DEFAULT_FEES.market};
  std::atomic<double> fee_steam_{DEFAULT_FEES.steam};
  std::atomic<bool> cap_outliers_{true};
  std::atomic<size_t> catalogue_names_{0};
  std::atomic<double> rub_per_usd_{0};  // 0: no rate
  Mutex rate_sync_mu_;  // held from reading the rate holder to storing its rate

  // Each downloaded list's file write and publication happen together, so
  // two refreshes at once end with the file and the map of the same one.
  Mutex market_file_mu_, bulk_file_mu_, skinstrack_file_mu_;
  // A refresh asked for while the same list is being refreshed joins that
  // run instead of downloading the list again.
  SingleFlight<bool> market_flight_, bulk_flight_, skinstrack_flight_;
  Mutex cache_save_mu_;  // guards last_cache_save_ and the cache files
  double last_cache_save_ GUARDED_BY(cache_save_mu_) = 0;
  Mutex steam_save_mu_;  // held while steam_prices.json is written

  // One Pacer per spaced kind of request of every service of the registry,
  // made at construction and never changed.
  struct PacedLane {
    const PriceService* service;
    size_t lane;
    std::unique_ptr<Pacer> pacer;
  };
  std::vector<PacedLane> pacers_;

  mutable Mutex note_mu_;  // guards the wait note
  std::optional<std::string> wait_note_ GUARDED_BY(note_mu_);

  // The name-id map: null until loaded. Threads that need it at once share
  // one load.
  mutable Mutex nameids_mu_;  // covers only the pointer copy
  std::shared_ptr<const NameIdMap> nameids_ GUARDED_BY(nameids_mu_);
  SingleFlight<std::shared_ptr<const NameIdMap>> nameids_flight_;

  mutable Mutex timeouts_mu_;  // guards the time-outs
  NetTimeouts timeouts_ GUARDED_BY(timeouts_mu_);
};

}  // namespace orv
