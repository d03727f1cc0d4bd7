// The three bulk price lists (the first byte chooses which one reads the
// rest): Market.CSGO, the Steam bulk feed and Skinstrack.
#include "core/prices/feed_docs.h"
#include "core/prices/plain_json.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  if (input.empty()) return;
  auto which = static_cast<unsigned char>(input[0]);
  orv::prices::PlainJson doc = orv::prices::parse_plain(input.substr(1));
  switch (which % 3) {
    case 0: {
      auto list = orv::prices::read_market_list(doc, 1.7e9);
      orv::prices::check_list_size("Market.CSGO", list.items.size(), 10);
      break;
    }
    case 1:
      (void)orv::prices::read_steam_bulk(doc);
      break;
    default:
      (void)orv::prices::read_skinstrack(doc);
  }
}
