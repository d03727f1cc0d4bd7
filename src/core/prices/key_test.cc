// Each keyed service's key test: the cheapest request that needs the key.
#include "core/prices/key_test.h"

#include <optional>

#include "core/prices/constants.h"
#include "core/prices/price_book.h"

namespace orv {

KeyTestResult test_skinstrack_key(PriceBook& book) {
  return run_key_test([&] { book.refresh_skinstrack(true); });
}

KeyTestResult test_cs2cap_key(PriceBook& book) {
  return run_key_test([&] { book.fetch_steam(KEY_TEST_NAME, true); });
}

KeyTestResult test_market_key(PriceBook& book) {
  return run_key_test([&] { book.market_api("get-money"); });
}

KeyTestResult test_csfloat_key(PriceBook& book, bool same_key) {
  // A cached answer to the test's query passes only the key it was fetched
  // with: a changed key is always sent.
  return run_key_test(
      [&] { book.csfloat_listings(KEY_TEST_NAME, std::nullopt, std::nullopt, 1, same_key); });
}

}  // namespace orv
