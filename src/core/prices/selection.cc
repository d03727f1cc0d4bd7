#include "core/prices/selection.h"

#include <algorithm>

#include "core/util/clock.h"

namespace orv {

// Each public call hashes the name once and looks every map up at most once;
// with tens of thousands of names a look-up is mostly cache misses, so the
// number of look-ups is what a quote costs.

struct Selector::Live {
  const LiveSteamEntry* e = nullptr;
  bool fresh = false;
  // A fresh entry whose price is missing or zero: the live source found
  // nothing listed.
  bool known_empty() const { return fresh && (!e->price || *e->price == 0); }
  bool priced() const { return fresh && e->price && *e->price != 0; }
};

double Selector::now() const {
  if (!have_now_) {
    now_ = orv::clock().now();
    have_now_ = true;
  }
  return now_;
}

Selector::Live Selector::live(const HashedName& k) const {
  Live l;
  l.e = find_entry(*t_.steam, k);
  // An entry without a time counts as 0, so it is never fresh.
  l.fresh = l.e != nullptr && now() - l.e->ts < STEAM_MAX_AGE;
  return l;
}

bool Selector::steam_fresh(std::string_view h) const { return live(hashed(h)).fresh; }

bool Selector::steam_live_known_empty(std::string_view h) const { return live(hashed(h)).known_empty(); }

std::optional<ListingEntry> Selector::steam_live(std::string_view h) const {
  Live l = live(hashed(h));
  if (!l.priced()) return std::nullopt;
  return ListingEntry{*l.e->price, l.e->volume};
}

std::optional<ListingEntry> Selector::listing(const HashedName& k, const Live& l) const {
  if (l.priced()) return ListingEntry{*l.e->price, l.e->volume};
  if (l.known_empty()) return std::nullopt;
  if (const auto* s = find_entry(*t_.steam_list, k)) return *s;
  return std::nullopt;
}

std::optional<ListingEntry> Selector::steam_listing(std::string_view h) const {
  HashedName k = hashed(h);
  return listing(k, live(k));
}

const DepthEntry* Selector::live_depth(const HashedName& k) const {
  const DepthEntry* d = find_entry(*t_.depth, k);
  if (d == nullptr || !d->bid || *d->bid == 0 || now() - d->ts >= DEPTH_MAX_AGE) return nullptr;
  return d;
}

std::optional<double> Selector::bid(const HashedName& k, const Live& l) const {
  if (const DepthEntry* d = live_depth(k)) return *d->bid;
  if (l.fresh && l.e->bid && *l.e->bid != 0) return *l.e->bid;
  if (const double* b = find_entry(*t_.steam_bids, k); b && *b != 0) return *b;
  return std::nullopt;
}

std::optional<double> Selector::steam_bid(std::string_view h) const {
  HashedName k = hashed(h);
  return bid(k, live(k));
}

std::optional<double> Selector::steam_list_age() const {
  if (t_.steam_list_time == 0) return std::nullopt;
  return now() - t_.steam_list_time;
}

std::optional<BidInfo> Selector::bid_info(std::string_view h) const {
  HashedName k = hashed(h);
  // The bid of a live entry is not looked at here: only a fresh histogram
  // or the Skinstrack list report a bid with its origin.
  if (const DepthEntry* d = live_depth(k)) return BidInfo{*d->bid, d->bid_qty, true, now() - d->ts};
  if (const double* b = find_entry(*t_.steam_bids, k); b && *b != 0)
    return BidInfo{*b, std::nullopt, false, steam_list_age()};
  return std::nullopt;
}

double Selector::price_step() const {
  return terms_.rub_per_usd > 0 ? 0.01 / terms_.rub_per_usd : PRICE_STEP_NO_RATE;
}

// `market`, when given, is the caller's look-up of the Market.CSGO entry.
std::optional<BuyQuote> Selector::steam_buy(const HashedName& k, const Live& l,
                                            const std::optional<ListingEntry>& lst,
                                            const MarketEntry* const* market) const {
  if (lst) return BuyQuote{lst->price, lst->count, QuoteSource::steam};
  // With a Skinstrack list loaded the bulk feed never prices a purchase.
  if (l.known_empty() || !t_.steam_list->empty()) return std::nullopt;
  const BulkEntry* b = find_entry(*t_.steam_bulk, k);
  if (b == nullptr) return std::nullopt;
  const MarketEntry* m = market ? *market : find_entry(*t_.market, k);
  if (m != nullptr && b->price < BULK_TRUST_FLOOR * m->price) return std::nullopt;
  return BuyQuote{b->price, b->recent ? 10 : 1, QuoteSource::steam_estimate};
}

std::optional<BuyQuote> Selector::steam_buy(std::string_view h) const {
  HashedName k = hashed(h);
  Live l = live(k);
  return steam_buy(k, l, listing(k, l), nullptr);
}

std::optional<BuyQuote> Selector::buy(std::string_view h, Source s) const {
  const HashedName k = hashed(h);
  if (s == Source::order) {
    Live l = live(k);
    auto b = bid(k, l);
    if (!b || *b == 0) return std::nullopt;
    auto lst = listing(k, l);
    if (!lst) return std::nullopt;
    return BuyQuote{std::min(*b + price_step(), lst->price), lst->count, QuoteSource::steam_order};
  }
  if (s != Source::market && s != Source::steam && s != Source::best) return std::nullopt;
  std::optional<BuyQuote> best;
  const MarketEntry* m = nullptr;
  if (s != Source::steam) {
    m = find_entry(*t_.market, k);
    if (m != nullptr) best = BuyQuote{m->price, m->volume, QuoteSource::market};
  }
  if (s != Source::market) {
    Live l = live(k);
    auto q = steam_buy(k, l, listing(k, l), s == Source::best ? &m : nullptr);
    // On equal prices the earlier candidate (Market.CSGO) stays.
    if (q && (!best || q->price < best->price)) best = q;
  }
  return best;
}

std::optional<double> Selector::sale_price(const SalesEntry* s) const {
  if (s == nullptr || s->none) return std::nullopt;
  // An entry of exactly 48 hours still prices.
  if (now() - s->ts > SALES_PRICE_MAX_AGE) return std::nullopt;
  if (s->d30.n < MIN_SALES_30D || !s->d30.median) return std::nullopt;
  double price = *s->d30.median;
  if (s->d7.n > 0 && s->d7.median && *s->d7.median < price) price = *s->d7.median;
  return price;
}

std::optional<double> Selector::sale_price(std::string_view h) const {
  return sale_price(find_entry(*t_.sales, hashed(h)));
}

std::optional<SteamSell> Selector::steam_price(const HashedName& k, SellMode mode, const Live& l,
                                               const std::optional<ListingEntry>& lst) const {
  if (!lst) {
    const BulkEntry* b = find_entry(*t_.steam_bulk, k);
    if (b == nullptr) return std::nullopt;
    double factor = mode == SellMode::ask ? 1.0 : GUESS_FACTOR;
    return SteamSell{b->price * factor, b->recent ? 10 : 1, QuoteSource::steam_estimate,
                     QuoteDetail{std::nullopt, std::nullopt, true, false}};
  }
  const double ask = lst->price;
  const long long count = lst->count;
  auto from_history = [&](double hp) {
    return SteamSell{std::min(hp, ask), count, QuoteSource::steam, QuoteDetail{ask, bid(k, l), false, true}};
  };
  auto as_bid = [&]() {
    if (auto b = bid(k, l))
      return SteamSell{std::min(*b, ask), count, QuoteSource::steam, QuoteDetail{ask, b}};
    return SteamSell{ask * GUESS_FACTOR, count, QuoteSource::steam,
                     QuoteDetail{ask, std::nullopt, true, false}};
  };
  switch (mode) {
    case SellMode::hist_opt: {
      const SalesEntry* s = find_entry(*t_.sales, k);
      if (auto hp = sale_price(s)) return from_history(*hp);
      // A history that was fetched but does not price: as "bid"; none at
      // all: the optimistic ask.
      if (s != nullptr && !s->none) return as_bid();
      return SteamSell{ask, count, QuoteSource::steam, QuoteDetail{ask, bid(k, l)}};
    }
    case SellMode::history:
      if (auto hp = sale_price(find_entry(*t_.sales, k))) return from_history(*hp);
      return as_bid();
    case SellMode::bid:
      return as_bid();
    case SellMode::ask:
    case SellMode::other:
      break;
  }
  return SteamSell{ask, count, QuoteSource::steam, QuoteDetail{ask, bid(k, l)}};
}

std::optional<SteamSell> Selector::steam_price(std::string_view h, std::optional<SellMode> mode) const {
  HashedName k = hashed(h);
  Live l = live(k);
  return steam_price(k, (mode ? *mode : default_mode()), l, listing(k, l));
}

MarketEntry Selector::market_sell_price(const HashedName& k, const MarketEntry& m,
                                        const std::optional<ListingEntry>& lst) const {
  MarketEntry out = m;
  if (terms_.cap_outliers) {
    // The reference is the Steam listing, else the plain bulk price.
    std::optional<double> ref;
    if (lst) {
      ref = lst->price;
    } else if (const BulkEntry* b = find_entry(*t_.steam_bulk, k)) {
      ref = b->price;
    }
    if (ref) out.price = std::min(out.price, *ref);
  }
  return out;
}

std::optional<MarketEntry> Selector::market_sell_price(std::string_view h) const {
  HashedName k = hashed(h);
  const MarketEntry* m = find_entry(*t_.market, k);
  if (m == nullptr) return std::nullopt;
  return market_sell_price(k, *m, listing(k, live(k)));
}

std::optional<SellQuote> Selector::sell(std::string_view h, Source s, std::optional<SellMode> mode) const {
  const bool want_market = s == Source::market || s == Source::best;
  const bool want_steam = s == Source::steam || s == Source::best;
  if (!want_market && !want_steam) return std::nullopt;
  const HashedName k = hashed(h);
  const MarketEntry* m = want_market ? find_entry(*t_.market, k) : nullptr;
  if (m == nullptr && !want_steam) return std::nullopt;

  // The listing serves both the outlier cap and the Steam candidate.
  Live l;
  std::optional<ListingEntry> lst;
  if (want_steam || terms_.cap_outliers) {
    l = live(k);
    lst = listing(k, l);
  }
  std::optional<SellQuote> best;
  if (m != nullptr) {
    MarketEntry p = market_sell_price(k, *m, lst);
    best = SellQuote{p.price * (1 - terms_.fees.market), p.price, p.volume, QuoteSource::market,
                     QuoteDetail{p.price, std::nullopt}};
  }
  if (want_steam) {
    if (auto c = steam_price(k, (mode ? *mode : default_mode()), l, lst)) {
      double net = c->price * (1 - terms_.fees.steam);
      // On equal nets the earlier candidate (Market.CSGO) stays.
      if (!best || net > best->net) best = SellQuote{net, c->price, c->volume, c->source, c->detail};
    }
  }
  return best;
}

}  // namespace orv
