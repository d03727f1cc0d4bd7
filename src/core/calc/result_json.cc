// The JSON form of a contract result, fields in the order the page and the
// stored scans hold them.
#include "core/calc/contract_result.h"
#include "core/calc/evaluation.h"
#include "core/calc/segments.h"
#include "core/data/doppler.h"
#include "core/data/rarity.h"

namespace orv {

namespace {

Json opt(const std::optional<double>& x) { return x ? Json(*x) : Json(); }

Json input_json(const InputRow& r) {
  Json j = record(17);
  put(j, "name", r.name);
  put(j, "skin", r.skin_name);
  put(j, "wear", WEARS[r.wear].short_code);
  put(j, "variant", variant_word(r.variant));
  put(j, "float", r.flt);
  put(j, "price", r.price);
  put(j, "source", to_word(r.source));
  put(j, "collection", r.collection);
  put(j, "image", r.skin->image() ? Json(*r.skin->image()) : Json());
  put(j, "premium", r.premium ? r.premium->record : Json());
  put(j, "fit", r.fit ? r.fit->to_json() : Json());
  put(j, "order_price", opt(r.order_price));
  put(j, "bid_info", r.bid_info ? r.bid_info->to_json() : Json());
  put(j, "min_float_safe", r.min_float_safe);
  put(j, "max_float", r.max_float);
  put(j, "hold_min_float", r.hold_min_float);
  put(j, "hold_max_float", r.hold_max_float);
  return j;
}

Json outcome_json(const OutcomeRow& r) {
  Json j = record(19);
  put(j, "name", r.name);
  put(j, "skin", r.skin_name);
  put(j, "prob", r.prob);
  put(j, "float", r.flt);
  put(j, "wear", WEARS[r.wear].short_code);
  if (r.quote) {
    put(j, "net", r.quote->net);
    put(j, "gross", r.quote->gross);
    put(j, "volume", r.quote->volume);
    put(j, "source", to_word(r.quote->source));
    put(j, "ask", opt(r.quote->detail.ask));
    put(j, "bid", opt(r.quote->detail.bid));
    put(j, "guess", r.quote->detail.guess);
  } else {
    put(j, "net", nullptr);
    put(j, "gross", nullptr);
    put(j, "volume", 0);
    put(j, "source", nullptr);
    put(j, "ask", nullptr);
    put(j, "bid", nullptr);
    put(j, "guess", false);
  }
  put(j, "thin", r.thin);
  put(j, "history", r.quote && r.quote->detail.history);
  put(j, "sales", sales_brief(r.sales));
  put(j, "illiquid", r.illiquid);
  put(j, "collection", r.collection);
  put(j, "image", r.skin->image() ? Json(*r.skin->image()) : Json());
  put(j, "value", r.value);
  if (!r.edge_wears.empty()) {
    Json wears = Json::array();
    for (int w : r.edge_wears) wears.push_back(WEARS[w].short_code);
    Json edge = record(2);
    put(edge, "wears", std::move(wears));
    put(edge, "worse_value", r.edge_worse_value);
    put(j, "edge", std::move(edge));
  }
  if (!r.phases.empty()) {
    Json phases = Json::array();
    for (const PhaseRow& p : r.phases) {
      Json ph = record(4);
      put(ph, "phase", p.phase->name);
      put(ph, "prob", p.prob);
      put(ph, "net", opt(p.net));
      put(ph, "value", p.value);
      phases.push_back(std::move(ph));
    }
    put(j, "phases", std::move(phases));
  }
  return j;
}

}  // namespace

Json Segment::to_json() const {
  Json j = record(12);
  // The stored form of the axis keeps 9 decimals.
  put(j, "lo", round9(lo));
  put(j, "hi", round9(hi));
  put(j, "ev", ev);
  put(j, "cost", opt(cost));
  put(j, "profit", opt(profit));
  put(j, "p_profit", opt(p_profit));
  Json in = Json::array();
  for (auto w : in_wears) in.push_back(w);
  put(j, "in_wears", std::move(in));
  Json ws = Json::array();
  for (const auto& [code, p] : wears) {
    Json w = record(2);
    put(w, "wear", code);
    put(w, "prob", p);
    ws.push_back(std::move(w));
  }
  put(j, "wears", std::move(ws));
  put(j, "current", current);
  put(j, "f_lo", f_lo);
  put(j, "f_hi", f_hi);
  put(j, "outside", outside);
  return j;
}

Json ContractResult::to_json(size_t extra) const {
  int out = rare_out ? RARE_IDX : rarity_in + 1;
  Json j = record(29 + extra);
  put(j, "rarity_in", RARITY_RU[rarity_in]);
  put(j, "rarity_in_color", RARITY_COLOR[rarity_in]);
  put(j, "rarity_out", RARITY_RU[out]);
  put(j, "rarity_out_color", RARITY_COLOR[out]);
  put(j, "stattrak", stattrak);
  put(j, "rare_out", rare_out);
  put(j, "buy", to_word(buy));
  put(j, "sell", to_word(sell));
  put(j, "cost", cost);
  put(j, "ev", ev);
  put(j, "profit", profit);
  put(j, "roi", roi);
  put(j, "p_profit", p_profit);
  put(j, "avg_norm", avg_norm);
  put(j, "norm_limit", round9(norm_limit));
  put(j, "norm_floor", round9(norm_floor));
  put(j, "safe", safe);
  Json segs = Json::array();
  for (const Segment& s : segments) segs.push_back(s.to_json());
  put(j, "segments", std::move(segs));
  put(j, "main_input", main_input);
  put(j, "mixed", mixed);
  put(j, "ladder_used", ladder_used);
  put(j, "market_float_used", market_float_used);
  put(j, "premium_used", premium_used);
  put(j, "sell_mode", sell_mode);
  put(j, "preliminary", preliminary);
  put(j, "ladder_short", ladder_short);
  Json ins = Json::array();
  for (const InputRow& r : inputs) ins.push_back(input_json(r));
  put(j, "inputs", std::move(ins));
  Json outs = Json::array();
  for (const OutcomeRow& r : outputs) outs.push_back(outcome_json(r));
  put(j, "outputs", std::move(outs));
  put(j, "missing", missing);
  return j;
}

}  // namespace orv
