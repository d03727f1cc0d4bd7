#include "core/scanner/scan_params.h"

#include <algorithm>
#include <cmath>

#include "core/util/fields.h"

namespace orv {

namespace {

constexpr double kMaxMoney = 1e7;
constexpr long long kMaxVolume = 1000000;

// Whole values are written as whole numbers, as the page sends them.
Json number_json(double x) {
  if (std::trunc(x) == x && std::fabs(x) < 1e15) return Json(static_cast<long long>(x));
  return Json(x);
}

}  // namespace

ScanParams ScanParams::from_json(const Json& sent) {
  ScanParams p;
  const Json& j = sent.is_object() ? sent : Json::object();
  p.buy = *parse_source(word_field(j, "buy", "market", {"market", "steam", "best", "order"}));
  p.sell = *parse_source(word_field(j, "sell", "market", {"market", "steam", "best"}));
  p.budget = number_field(j, "budget", p.budget, 0, kMaxMoney);
  p.min_volume = whole_field(j, "min_volume", p.min_volume, 0, kMaxVolume);
  p.min_out_volume = whole_field(j, "min_out_volume", p.min_out_volume, 0, kMaxVolume);
  p.float_pos = number_field(j, "float_pos", p.float_pos, 0, 1);
  p.stattrak = yes_no_field(j, "stattrak", p.stattrak);
  p.souvenir = yes_no_field(j, "souvenir", p.souvenir);
  p.mix = yes_no_field(j, "mix", p.mix);
  p.mix_max = whole_field(j, "mix_max", p.mix_max, 2, 5);
  p.min_p_profit = number_field(j, "min_p_profit", p.min_p_profit, 0, 1);
  p.sort = word_field(j, "sort", p.sort, {"roi", "profit", "p_profit", "stable"});
  p.limit = whole_field(j, "limit", p.limit, 1, kMaxLimit);
  p.order_min_lots = whole_field(j, "order_min_lots", p.order_min_lots, 0, kMaxVolume);
  p.order_max_days = number_field(j, "order_max_days", p.order_max_days, 0, 365);
  p.all_variants = yes_no_field(j, "all_variants", p.all_variants);
  return p;
}

Json ScanParams::to_json() const {
  Json j = record(16);
  put(j, "buy", std::string(to_word(buy)));
  put(j, "sell", std::string(to_word(sell)));
  put(j, "budget", number_json(budget));
  put(j, "min_volume", min_volume);
  put(j, "min_out_volume", min_out_volume);
  put(j, "float_pos", float_pos);
  put(j, "stattrak", stattrak);
  put(j, "souvenir", souvenir);
  put(j, "mix", mix);
  if (mix_max > 2) put(j, "mix_max", mix_max);
  put(j, "min_p_profit", min_p_profit);
  put(j, "sort", sort);
  put(j, "limit", limit);
  put(j, "order_min_lots", order_min_lots);
  put(j, "order_max_days", number_json(order_max_days));
  if (all_variants) put(j, "all_variants", true);
  return j;
}

ScanParams ScanParams::with_scenario_overrides() const {
  ScanParams p = *this;
  if (p.buy == Source::order) {
    p.float_pos = 0.5;
    p.min_volume = std::max(p.min_volume, p.order_min_lots);
  }
  return p;
}

std::string ScanParams::key() const { return std::string(to_word(buy)) + ">" + std::string(to_word(sell)); }

const Json& scan_defaults() {
  static const Json defaults = ScanParams().to_json();
  return defaults;
}

}  // namespace orv
