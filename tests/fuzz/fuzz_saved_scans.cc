// A saved scan as read back at start-up (plain or gzip), its scenario key and
// the scan-result route's reply forms.
#include "core/favorites/contract_key.h"
#include "core/util/gzip.h"
#include "fuzz_target.h"
#include "server/scan_routes.h"

void fuzz_one(std::string_view input) {
  std::string text(input);
  if (orv::is_gzip(text)) text = orv::gzip_decompress(text);
  auto doc = orv::try_parse_json(text);
  if (!doc) return;
  (void)orv::scan_key(orv::field(*doc, "params"));
  for (const char* since : {"0", "3", "abc", "99999999999999999999999"})
    (void)orv::server::scan_result_reply(&*doc, std::string(since));
}
