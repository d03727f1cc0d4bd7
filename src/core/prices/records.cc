#include "core/prices/records.h"

#include <cmath>

#include "core/prices/plain_json.h"

namespace orv {

namespace {

using prices::PlainJson;

Json opt(const std::optional<double>& x) { return x ? Json(*x) : Json(); }

// Whole seconds are written as whole numbers, as the services give them.
Json seconds(double x) {
  if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 9.0e15) return Json(static_cast<long long>(x));
  return Json(x);
}

}  // namespace

std::optional<Source> parse_source(std::string_view w) {
  if (w == "market") return Source::market;
  if (w == "steam") return Source::steam;
  if (w == "best") return Source::best;
  if (w == "order") return Source::order;
  return std::nullopt;
}

std::string_view to_word(Source s) {
  switch (s) {
    case Source::market:
      return "market";
    case Source::steam:
      return "steam";
    case Source::best:
      return "best";
    case Source::order:
      return "order";
  }
  return "";
}

std::optional<SellMode> parse_sell_mode(std::string_view w) {
  if (w == "history") return SellMode::history;
  if (w == "bid") return SellMode::bid;
  if (w == "ask") return SellMode::ask;
  if (w == "hist_opt") return SellMode::hist_opt;
  return std::nullopt;
}

SellMode sell_mode_from_setting(std::string_view text) {
  if (text.empty()) return SellMode::history;
  auto m = parse_sell_mode(text);
  return m ? *m : SellMode::other;
}

std::string_view to_word(SellMode m) {
  switch (m) {
    case SellMode::history:
      return "history";
    case SellMode::bid:
      return "bid";
    case SellMode::hist_opt:
      return "hist_opt";
    case SellMode::ask:
    case SellMode::other:
      return "ask";
  }
  return "ask";
}

std::string_view to_word(QuoteSource s) {
  switch (s) {
    case QuoteSource::market:
      return "market";
    case QuoteSource::steam:
      return "steam";
    case QuoteSource::steam_estimate:
      return "steam~";
    case QuoteSource::steam_order:
      return "steam_order";
    case QuoteSource::own:
      return "своя";
  }
  return "";
}

std::optional<QuoteSource> parse_quote_source(std::string_view w) {
  for (auto s : {QuoteSource::market, QuoteSource::steam, QuoteSource::steam_estimate,
                 QuoteSource::steam_order, QuoteSource::own})
    if (to_word(s) == w) return s;
  return std::nullopt;
}

Json QuoteDetail::to_json() const {
  Json j = Json::object();
  j["ask"] = opt(ask);
  j["bid"] = opt(bid);
  if (guess) j["guess"] = true;
  if (history) j["history"] = true;
  return j;
}

Json BidInfo::to_json() const {
  Json j = Json::object();
  j["bid"] = bid;
  j["qty"] = qty ? Json(*qty) : Json();
  j["live"] = live;
  j["age"] = opt(age);
  return j;
}

Json LiveSteamEntry::to_json() const {
  Json j = Json::object();
  j["price"] = opt(price);
  j["volume"] = volume;
  j["ts"] = seconds(ts);
  if (updated) j["updated"] = *updated;
  if (bid) j["bid"] = *bid;
  return j;
}

std::optional<LiveSteamEntry> LiveSteamEntry::from_json(const PlainJson& v) {
  if (!v.is_object()) return std::nullopt;
  LiveSteamEntry e;
  e.price = as_number(field(v, "price"));
  e.volume = as_int(field(v, "volume")).value_or(0);
  e.ts = as_number(field(v, "ts")).value_or(0);
  if (const auto* u = field(v, "updated")) e.updated = Json(*u);
  e.bid = as_number(field(v, "bid"));
  return e;
}

Json DepthEntry::to_json() const {
  Json j = Json::object();
  Json g = Json::array();
  for (const auto& [p, c] : graph) g.push_back(Json::array({p, c}));
  j["graph"] = std::move(g);
  j["ts"] = ts;
  if (v) j["v"] = *v;
  if (has_bid) j["bid"] = opt(bid);
  j["bid_qty"] = bid_qty;
  return j;
}

std::optional<DepthEntry> DepthEntry::from_json(const PlainJson& v) {
  if (!v.is_object()) return std::nullopt;
  DepthEntry e;
  if (const auto* g = field(v, "graph"); g && g->is_array()) {
    for (const auto& pt : *g) {
      if (!pt.is_array() || pt.size() < 2) continue;
      auto p = as_number(&pt[0]);
      auto c = as_int(&pt[1]);
      if (p && c) e.graph.emplace_back(*p, *c);
    }
  }
  e.ts = as_number(field(v, "ts")).value_or(0);
  e.v = as_int(field(v, "v"));
  const auto* b = field(v, "bid");
  e.has_bid = b != nullptr;
  e.bid = as_number(b);
  e.bid_qty = as_int(field(v, "bid_qty")).value_or(0);
  return e;
}

Json SalesStats::to_json() const {
  Json j = Json::object();
  j["n"] = n;
  j["median"] = opt(median);
  j["min"] = opt(min);
  j["max"] = opt(max);
  return j;
}

SalesStats SalesStats::from_json(const PlainJson& v) {
  SalesStats s;
  s.n = as_int(field(v, "n")).value_or(0);
  s.median = as_number(field(v, "median"));
  s.min = as_number(field(v, "min"));
  s.max = as_number(field(v, "max"));
  return s;
}

Json SalesEntry::to_json() const {
  Json j = Json::object();
  if (none) {
    j["none"] = true;
    j["ts"] = ts;
    return j;
  }
  j["d7"] = d7.to_json();
  j["d30"] = d30.to_json();
  j["d90"] = d90.to_json();
  j["last_sale"] = last_sale ? seconds(*last_sale) : Json();
  j["ts"] = ts;
  return j;
}

std::optional<SalesEntry> SalesEntry::from_json(const PlainJson& v) {
  if (!v.is_object()) return std::nullopt;
  SalesEntry e;
  e.none = truthy(field(v, "none"));
  e.ts = as_number(field(v, "ts")).value_or(0);
  if (!e.none) {
    if (const auto* d = field(v, "d7")) e.d7 = SalesStats::from_json(*d);
    if (const auto* d = field(v, "d30")) e.d30 = SalesStats::from_json(*d);
    if (const auto* d = field(v, "d90")) e.d90 = SalesStats::from_json(*d);
    e.last_sale = as_number(field(v, "last_sale"));
  }
  return e;
}

}  // namespace orv
