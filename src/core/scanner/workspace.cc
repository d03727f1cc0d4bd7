#include "core/scanner/workspace.h"

#include "core/fx/fx.h"
#include "core/prices/price_book.h"

namespace orv {

std::optional<double> notice_rate(const Workspace& ws) {
  auto fx = ws.fxr.get();
  if (!fx) return std::nullopt;
  double rate = fx->rate();
  return rate != 0 ? std::optional<double>(rate) : std::nullopt;
}

void sync_rub_per_usd(PriceBook& book, const FX& fx) { book.sync_rub_per_usd([&fx] { return fx.rate(); }); }

}  // namespace orv
