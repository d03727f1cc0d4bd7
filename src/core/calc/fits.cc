// Buy-order fits: an order for a market name fills with items of any float
// in that wear, while the contract stays profitable only inside its safe
// window. Unusable fills are sold again at the highest bid after the fee.
#include <algorithm>
#include <cmath>

#include "core/calc/evaluation.h"

namespace orv {

namespace {

constexpr double kMinShare = 0.02;  // bounds the factor at 1 + 49 × loss

}  // namespace

Json FitRecord::to_json() const {
  Json j = Json::object();
  j["p"] = p;
  j["factor"] = factor;
  j["lo"] = lo;
  j["hi"] = hi;
  j["count"] = count;
  j["buy_qty"] = buy_qty;
  if (has_sales) {
    j["per_day"] = per_day;
    j["days"] = days ? Json(*days) : Json();
  }
  return j;
}

FitMap order_fits(const PriceView& prices, const ContractResult& first) {
  FitMap fits;
  if (first.inputs.empty()) return fits;
  std::vector<std::pair<const InputRow*, long long>> groups;
  for (const InputRow& row : first.inputs) {
    if (row.source != QuoteSource::steam_order) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first->name == row.name; });
    if (it == groups.end())
      groups.emplace_back(&row, 1);
    else
      ++it->second;
  }
  const Selector sel = prices.sel();
  const double steam_fee = prices.terms().fees.steam;
  for (const auto& [row, count] : groups) {
    const Skin& s = *row->skin;
    const WearBand& band = WEARS[wear_index(row->flt)];
    double a = std::max(band.lower, s.min_float());
    double b = std::min(band.upper, s.max_float());
    FitRecord fit;
    fit.lo = std::max(a, row->min_float_safe);
    fit.hi = std::min(b, row->max_float);
    fit.p = b - a <= 1e-09 ? 1.0 : std::clamp((fit.hi - fit.lo) / (b - a), 0.0, 1.0);
    double order_price = row->order_price && *row->order_price != 0 ? *row->order_price : row->price;
    double bid = sel.steam_bid(row->name).value_or(order_price);
    double loss = order_price > 0 ? std::max(0.0, 1 - bid * (1 - steam_fee) / order_price) : 0.0;
    double share = std::max(fit.p, kMinShare);
    fit.factor = 1 + (1 / share - 1) * loss;
    fit.count = count;
    fit.buy_qty = static_cast<long long>(std::ceil(static_cast<double>(count) / share));
    if (const SalesEntry* e = find_entry(*prices.tables().sales, row->name); e && !e->none) {
      fit.has_sales = true;
      fit.per_day = static_cast<double>(e->d30.n) / 30;
      if (fit.per_day != 0) fit.days = static_cast<double>(fit.buy_qty) / fit.per_day;
    }
    fits.emplace(row->name, fit);
  }
  return fits;
}

}  // namespace orv
