// The JSON form of a contract result, fields in the order the page and the
// stored scans hold them.
#include "core/calc/contract_result.h"
#include "core/calc/evaluation.h"

namespace orv {

namespace {

Json opt(const std::optional<double>& x) { return x ? Json(*x) : Json(); }

Json input_json(const InputRow& r) {
  Json j = Json::object();
  j["name"] = r.name;
  j["skin"] = r.skin_name;
  j["wear"] = WEARS[r.wear].short_code;
  j["variant"] = variant_word(r.variant);
  j["float"] = r.flt;
  j["price"] = r.price;
  j["source"] = to_word(r.source);
  j["collection"] = r.collection;
  j["image"] = r.skin->image() ? Json(*r.skin->image()) : Json();
  j["premium"] = r.premium ? r.premium->record : Json();
  j["fit"] = r.fit ? r.fit->to_json() : Json();
  j["order_price"] = opt(r.order_price);
  j["bid_info"] = r.bid_info ? r.bid_info->to_json() : Json();
  j["min_float_safe"] = r.min_float_safe;
  j["max_float"] = r.max_float;
  return j;
}

Json outcome_json(const OutcomeRow& r) {
  Json j = Json::object();
  j["name"] = r.name;
  j["skin"] = r.skin_name;
  j["prob"] = r.prob;
  j["float"] = r.flt;
  j["wear"] = WEARS[r.wear].short_code;
  if (r.quote) {
    j["net"] = r.quote->net;
    j["gross"] = r.quote->gross;
    j["volume"] = r.quote->volume;
    j["source"] = to_word(r.quote->source);
    j["ask"] = opt(r.quote->detail.ask);
    j["bid"] = opt(r.quote->detail.bid);
    j["guess"] = r.quote->detail.guess;
  } else {
    j["net"] = nullptr;
    j["gross"] = nullptr;
    j["volume"] = 0;
    j["source"] = nullptr;
    j["ask"] = nullptr;
    j["bid"] = nullptr;
    j["guess"] = false;
  }
  j["thin"] = r.thin;
  j["history"] = r.quote && r.quote->detail.history;
  j["sales"] = sales_brief(r.sales);
  j["illiquid"] = r.illiquid;
  j["collection"] = r.collection;
  j["image"] = r.skin->image() ? Json(*r.skin->image()) : Json();
  j["value"] = r.value;
  return j;
}

}  // namespace

Json Segment::to_json() const {
  Json j = Json::object();
  j["lo"] = lo;
  j["hi"] = hi;
  j["ev"] = ev;
  j["cost"] = opt(cost);
  j["profit"] = opt(profit);
  j["p_profit"] = opt(p_profit);
  Json in = Json::array();
  for (auto w : in_wears) in.push_back(w);
  j["in_wears"] = std::move(in);
  Json ws = Json::array();
  for (const auto& [code, p] : wears) ws.push_back(Json{{"wear", code}, {"prob", p}});
  j["wears"] = std::move(ws);
  j["current"] = current;
  j["f_lo"] = f_lo;
  j["f_hi"] = f_hi;
  j["outside"] = outside;
  return j;
}

Json ContractResult::to_json() const {
  int out = rare_out ? RARE_IDX : rarity_in + 1;
  Json j = Json::object();
  j["rarity_in"] = RARITY_RU[rarity_in];
  j["rarity_in_color"] = RARITY_COLOR[rarity_in];
  j["rarity_out"] = RARITY_RU[out];
  j["rarity_out_color"] = RARITY_COLOR[out];
  j["stattrak"] = stattrak;
  j["rare_out"] = rare_out;
  j["buy"] = to_word(buy);
  j["sell"] = to_word(sell);
  j["cost"] = cost;
  j["ev"] = ev;
  j["profit"] = profit;
  j["roi"] = roi;
  j["p_profit"] = p_profit;
  j["avg_norm"] = avg_norm;
  j["norm_limit"] = norm_limit;
  j["norm_floor"] = norm_floor;
  j["safe"] = safe;
  Json segs = Json::array();
  for (const Segment& s : segments) segs.push_back(s.to_json());
  j["segments"] = std::move(segs);
  j["main_input"] = main_input;
  j["mixed"] = mixed;
  j["ladder_used"] = ladder_used;
  j["market_float_used"] = market_float_used;
  j["premium_used"] = premium_used;
  j["sell_mode"] = sell_mode;
  j["preliminary"] = preliminary;
  j["ladder_short"] = ladder_short;
  Json ins = Json::array();
  for (const InputRow& r : inputs) ins.push_back(input_json(r));
  j["inputs"] = std::move(ins);
  Json outs = Json::array();
  for (const OutcomeRow& r : outputs) outs.push_back(outcome_json(r));
  j["outputs"] = std::move(outs);
  j["missing"] = missing;
  return j;
}

}  // namespace orv
