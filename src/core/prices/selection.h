// The rules that turn the price book's maps into a buy price or a net sell
// price for one market name.
//
// Selection reads memory only: no download, no wait, no file, no lock and no
// allocation. A Selector works on one snapshot of the maps with fixed terms
// (fees, outlier cap, rate, default sell mode); `now` is fixed by the caller
// or read from orv::clock() at the first rule that needs it.
//
// Thread safety: a Selector is a short-lived value of one thread. A
// PriceView (below) with its fixed `now` may be shared by readers.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/prices/constants.h"
#include "core/prices/records.h"
#include "core/prices/tables.h"

namespace orv {

// What a quote is priced with besides the maps.
struct PriceTerms {
  Fees fees = DEFAULT_FEES;
  bool cap_outliers = true;
  double rub_per_usd = 0;             // 0: no rate
  SellMode mode = SellMode::history;  // used when a call passes no mode
};

// A Steam sell candidate before the fee.
struct SteamSell {
  double price = 0;
  long long volume = 0;
  QuoteSource source = QuoteSource::steam;
  QuoteDetail detail;
};

// Where a Selector reads the default sell mode when its terms do not fix
// one (a price book's settings): read only by a call that needs it.
class SellModeSource {
 public:
  virtual SellMode sell_mode() const = 0;

 protected:
  ~SellModeSource() = default;
};

class Selector {
 public:
  Selector(const PriceTables& t, const PriceTerms& terms, std::optional<double> now = std::nullopt)
      : t_(t), terms_(terms), now_(now.value_or(0)), have_now_(now.has_value()) {}
  // The default sell mode from `modes` instead of terms.mode.
  Selector(const PriceTables& t, const PriceTerms& terms, const SellModeSource& modes)
      : t_(t), terms_(terms), modes_(&modes), now_(0), have_now_(false) {}

  std::optional<BuyQuote> buy(std::string_view h, Source s) const;
  std::optional<SellQuote> sell(std::string_view h, Source s,
                                std::optional<SellMode> mode = std::nullopt) const;
  std::optional<BuyQuote> steam_buy(std::string_view h) const;
  std::optional<BidInfo> bid_info(std::string_view h) const;
  std::optional<double> steam_bid(std::string_view h) const;
  std::optional<double> sale_price(std::string_view h) const;
  double price_step() const;
  bool steam_fresh(std::string_view h) const;
  bool steam_live_known_empty(std::string_view h) const;

  // Inner steps that other rules and callers name.
  std::optional<ListingEntry> steam_live(std::string_view h) const;     // (price, volume)
  std::optional<ListingEntry> steam_listing(std::string_view h) const;  // (price, count)
  std::optional<SteamSell> steam_price(std::string_view h, std::optional<SellMode> mode) const;
  std::optional<MarketEntry> market_sell_price(std::string_view h) const;

  // Seconds since the Skinstrack list's time, or none without a list.
  std::optional<double> steam_list_age() const;

  double now() const;

 private:
  struct Live;  // the live entry of one name, looked up once per call
  // Each helper takes the name with its hash, computed once per call.
  Live live(const HashedName& k) const;
  std::optional<ListingEntry> listing(const HashedName& k, const Live& l) const;
  std::optional<double> bid(const HashedName& k, const Live& l) const;
  const DepthEntry* live_depth(const HashedName& k) const;
  std::optional<double> sale_price(const SalesEntry* s) const;
  std::optional<BuyQuote> steam_buy(const HashedName& k, const Live& l,
                                    const std::optional<ListingEntry>& lst,
                                    const MarketEntry* const* market) const;
  std::optional<SteamSell> steam_price(const HashedName& k, SellMode mode, const Live& l,
                                       const std::optional<ListingEntry>& lst) const;
  MarketEntry market_sell_price(const HashedName& k, const MarketEntry& m,
                                const std::optional<ListingEntry>& lst) const;

  SellMode default_mode() const { return modes_ ? modes_->sell_mode() : terms_.mode; }

  const PriceTables& t_;
  PriceTerms terms_;
  const SellModeSource* modes_ = nullptr;
  mutable double now_;
  mutable bool have_now_;
};

// A pinned snapshot for hot loops: one consistent generation of the maps,
// the terms and `now`, taken once (PriceBook::view) and then read with no
// atomic operation at all. Later refreshes do not reach a view.
class PriceView {
 public:
  PriceView(std::shared_ptr<const PriceTables> tables, const PriceTerms& terms, double now)
      : tables_(std::move(tables)), terms_(terms), now_(now) {}

  std::optional<BuyQuote> buy(std::string_view h, Source s) const { return sel().buy(h, s); }
  std::optional<SellQuote> sell(std::string_view h, Source s,
                                std::optional<SellMode> mode = std::nullopt) const {
    return sel().sell(h, s, mode);
  }
  Selector sel() const { return Selector(*tables_, terms_, now_); }
  const PriceTables& tables() const { return *tables_; }
  const PriceTerms& terms() const { return terms_; }
  double now() const { return now_; }

 private:
  std::shared_ptr<const PriceTables> tables_;
  PriceTerms terms_;
  double now_;
};

}  // namespace orv
