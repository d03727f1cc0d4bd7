// The daily-rates document of the Central Bank.
#include "core/fx/fx.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  auto doc = orv::try_parse_json(input);
  if (!doc) return;
  orv::CbrRate r = orv::read_cbr_rate(*doc);
  if (!(r.rate > 10 && r.rate < 1000)) __builtin_trap();
}
