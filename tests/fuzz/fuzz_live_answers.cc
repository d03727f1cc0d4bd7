// The answers of the live services (the first byte chooses which reader
// takes the rest): a Steam listing page through the history parser and its
// window statistics, an order histogram, a CS2Cap answer, CSFloat listings
// and Market.CSGO offers with their currency.
#include "core/prices/live_docs.h"
#include "core/prices/steam_sales.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  if (input.empty()) return;
  auto which = static_cast<unsigned char>(input[0]);
  std::string_view rest = input.substr(1);
  if (which % 5 == 0) {
    for (orv::SalesBlock& b : orv::parse_sales_blocks(rest)) {
      (void)orv::sales_stats(b.points, 7, 1.7e9);
      (void)orv::sales_stats(std::move(b.points), 90, 1.7e9);
    }
    return;
  }
  orv::prices::PlainJson doc = orv::prices::parse_plain(rest);
  switch (which % 5) {
    case 1:
      (void)orv::prices::read_histogram(doc, which & 8 ? 1.0 / 90 : 1.0);
      break;
    case 2:
      (void)orv::prices::read_cs2cap(doc, 1.7e9);
      break;
    case 3:
      (void)orv::prices::read_float_listings(doc);
      break;
    default: {
      double factor =
          orv::prices::market_price_factor(doc, which & 8 ? std::optional<double>(90.0) : std::nullopt);
      (void)orv::prices::read_market_offers(doc, "AK-47 | Redline (Field-Tested)", factor);
    }
  }
}
