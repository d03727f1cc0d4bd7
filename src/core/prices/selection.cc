#include "core/prices/selection.h"

#include <algorithm>

#include "core/util/clock.h"

namespace orv {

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

Selector::Live Selector::live(std::string_view h) const {
  Live l;
  l.e = find_entry(*t_.steam, h);
  // An entry without a time counts as 0, so it is never fresh.
  l.fresh = l.e != nullptr && now() - l.e->ts < STEAM_MAX_AGE;
  return l;
}

bool Selector::steam_fresh(std::string_view h) const { return live(h).fresh; }

bool Selector::steam_live_known_empty(std::string_view h) const { return live(h).known_empty(); }

std::optional<ListingEntry> Selector::steam_live(std::string_view h) const {
  Live l = live(h);
  if (!l.priced()) return std::nullopt;
  return ListingEntry{*l.e->price, l.e->volume};
}

std::optional<ListingEntry> Selector::listing(std::string_view h, const Live& l) const {
  if (l.priced()) return ListingEntry{*l.e->price, l.e->volume};
  if (l.known_empty()) return std::nullopt;
  if (const auto* s = find_entry(*t_.steam_list, h)) return *s;
  return std::nullopt;
}

std::optional<ListingEntry> Selector::steam_listing(std::string_view h) const { return listing(h, live(h)); }

const DepthEntry* Selector::live_depth(std::string_view h) const {
  const DepthEntry* d = find_entry(*t_.depth, h);
  if (d == nullptr || !d->bid || *d->bid == 0 || now() - d->ts >= DEPTH_MAX_AGE) return nullptr;
  return d;
}

std::optional<double> Selector::bid(std::string_view h, const Live& l) const {
  if (const DepthEntry* d = live_depth(h)) return *d->bid;
  if (l.fresh && l.e->bid && *l.e->bid != 0) return *l.e->bid;
  if (const double* b = find_entry(*t_.steam_bids, h); b && *b != 0) return *b;
  return std::nullopt;
}

std::optional<double> Selector::steam_bid(std::string_view h) const { return bid(h, live(h)); }

std::optional<double> Selector::steam_list_age() const {
  if (t_.steam_list_time == 0) return std::nullopt;
  return now() - t_.steam_list_time;
}

std::optional<BidInfo> Selector::bid_info(std::string_view h) const {
  // The bid of a live entry is not looked at here: only a fresh histogram
  // or the Skinstrack list report a bid with its origin.
  if (const DepthEntry* d = live_depth(h)) return BidInfo{*d->bid, d->bid_qty, true, now() - d->ts};
  if (const double* b = find_entry(*t_.steam_bids, h); b && *b != 0)
    return BidInfo{*b, std::nullopt, false, steam_list_age()};
  return std::nullopt;
}

double Selector::price_step() const {
  return terms_.rub_per_usd > 0 ? 0.01 / terms_.rub_per_usd : PRICE_STEP_NO_RATE;
}

std::optional<BuyQuote> Selector::steam_buy(std::string_view h, const Live& l,
                                            const std::optional<ListingEntry>& lst) const {
  if (lst) return BuyQuote{lst->price, lst->count, QuoteSource::steam};
  // With a Skinstrack list loaded the bulk feed never prices a purchase.
  if (l.known_empty() || !t_.steam_list->empty()) return std::nullopt;
  const BulkEntry* b = find_entry(*t_.steam_bulk, h);
  if (b == nullptr) return std::nullopt;
  if (const MarketEntry* m = find_entry(*t_.market, h); m && b->price < BULK_TRUST_FLOOR * m->price)
    return std::nullopt;
  return BuyQuote{b->price, b->recent ? 10 : 1, QuoteSource::steam_estimate};
}

std::optional<BuyQuote> Selector::steam_buy(std::string_view h) const {
  Live l = live(h);
  return steam_buy(h, l, listing(h, l));
}

std::optional<BuyQuote> Selector::buy(std::string_view h, Source s) const {
  if (s == Source::order) {
    Live l = live(h);
    auto b = bid(h, l);
    if (!b || *b == 0) return std::nullopt;
    auto lst = listing(h, l);
    if (!lst) return std::nullopt;
    return BuyQuote{std::min(*b + price_step(), lst->price), lst->count, QuoteSource::steam_order};
  }
  std::optional<BuyQuote> best;
  if (s == Source::market || s == Source::best) {
    if (const MarketEntry* m = find_entry(*t_.market, h))
      best = BuyQuote{m->price, m->volume, QuoteSource::market};
  }
  if (s == Source::steam || s == Source::best) {
    Live l = live(h);
    auto q = steam_buy(h, l, listing(h, l));
    // On equal prices the earlier candidate (Market.CSGO) stays.
    if (q && (!best || q->price < best->price)) best = q;
  }
  return best;
}

std::optional<double> Selector::sale_price(std::string_view h) const {
  const SalesEntry* s = find_entry(*t_.sales, h);
  if (s == nullptr || s->none) return std::nullopt;
  // An entry of exactly 48 hours still prices.
  if (now() - s->ts > SALES_PRICE_MAX_AGE) return std::nullopt;
  if (s->d30.n < MIN_SALES_30D || !s->d30.median) return std::nullopt;
  double price = *s->d30.median;
  if (s->d7.n > 0 && s->d7.median && *s->d7.median < price) price = *s->d7.median;
  return price;
}

std::optional<SteamSell> Selector::steam_price(std::string_view h, SellMode mode, const Live& l,
                                               const std::optional<ListingEntry>& lst) const {
  if (!lst) {
    const BulkEntry* b = find_entry(*t_.steam_bulk, h);
    if (b == nullptr) return std::nullopt;
    double factor = mode == SellMode::ask ? 1.0 : GUESS_FACTOR;
    return SteamSell{b->price * factor, b->recent ? 10 : 1, QuoteSource::steam_estimate,
                     QuoteDetail{std::nullopt, std::nullopt, true, false}};
  }
  const double ask = lst->price;
  const long long count = lst->count;
  auto from_history = [&](double hp) {
    return SteamSell{std::min(hp, ask), count, QuoteSource::steam, QuoteDetail{ask, bid(h, l), false, true}};
  };
  auto as_bid = [&]() {
    if (auto b = bid(h, l))
      return SteamSell{std::min(*b, ask), count, QuoteSource::steam, QuoteDetail{ask, b}};
    return SteamSell{ask * GUESS_FACTOR, count, QuoteSource::steam,
                     QuoteDetail{ask, std::nullopt, true, false}};
  };
  switch (mode) {
    case SellMode::hist_opt: {
      if (auto hp = sale_price(h)) return from_history(*hp);
      // A history that was fetched but does not price: as "bid"; none at
      // all: the optimistic ask.
      const SalesEntry* s = find_entry(*t_.sales, h);
      if (s != nullptr && !s->none) return as_bid();
      return SteamSell{ask, count, QuoteSource::steam, QuoteDetail{ask, bid(h, l)}};
    }
    case SellMode::history:
      if (auto hp = sale_price(h)) return from_history(*hp);
      return as_bid();
    case SellMode::bid:
      return as_bid();
    case SellMode::ask:
    case SellMode::other:
      break;
  }
  return SteamSell{ask, count, QuoteSource::steam, QuoteDetail{ask, bid(h, l)}};
}

std::optional<SteamSell> Selector::steam_price(std::string_view h, std::optional<SellMode> mode) const {
  Live l = live(h);
  return steam_price(h, mode.value_or(terms_.mode), l, listing(h, l));
}

std::optional<MarketEntry> Selector::market_sell_price(std::string_view h, const MarketEntry& m,
                                                       const std::optional<ListingEntry>& lst) const {
  MarketEntry out = m;
  if (terms_.cap_outliers) {
    // The reference is the Steam listing, else the plain bulk price.
    std::optional<double> ref;
    if (lst) {
      ref = lst->price;
    } else if (const BulkEntry* b = find_entry(*t_.steam_bulk, h)) {
      ref = b->price;
    }
    if (ref) out.price = std::min(out.price, *ref);
  }
  return out;
}

std::optional<MarketEntry> Selector::market_sell_price(std::string_view h) const {
  const MarketEntry* m = find_entry(*t_.market, h);
  if (m == nullptr) return std::nullopt;
  return market_sell_price(h, *m, steam_listing(h));
}

std::optional<SellQuote> Selector::sell(std::string_view h, Source s, std::optional<SellMode> mode) const {
  const bool want_market = s == Source::market || s == Source::best;
  const bool want_steam = s == Source::steam || s == Source::best;
  const MarketEntry* m = want_market ? find_entry(*t_.market, h) : nullptr;
  if (m == nullptr && !want_steam) return std::nullopt;

  Live l;
  std::optional<ListingEntry> lst;
  if (want_steam || terms_.cap_outliers) {
    l = live(h);
    lst = listing(h, l);
  }
  std::optional<SellQuote> best;
  if (m != nullptr) {
    MarketEntry p = *market_sell_price(h, *m, lst);
    best = SellQuote{p.price * (1 - terms_.fees.market), p.price, p.volume, QuoteSource::market,
                     QuoteDetail{p.price, std::nullopt}};
  }
  if (want_steam) {
    if (auto c = steam_price(h, mode.value_or(terms_.mode), l, lst)) {
      double net = c->price * (1 - terms_.fees.steam);
      // On equal nets the earlier candidate (Market.CSGO) stays.
      if (!best || net > best->net) best = SellQuote{net, c->price, c->volume, c->source, c->detail};
    }
  }
  return best;
}

}  // namespace orv
