// JSON text as the program reads it everywhere: parsing (with its depth
// limit), the three written forms and the tolerant readers.
#include "core/util/json.h"
#include "fuzz_target.h"

namespace {

void read_all(const orv::Json& v) {
  (void)orv::truthy(v);
  (void)orv::as_number(v);
  (void)orv::as_int(v);
  if (v.is_object() || v.is_array())
    for (const auto& e : v) read_all(e);
}

}  // namespace

void fuzz_one(std::string_view input) {
  auto v = orv::try_parse_json(input);
  if (!v) return;
  read_all(*v);
  std::string compact = orv::dump_compact(*v);
  (void)orv::dump_spaced(*v);
  (void)orv::dump_indent1(*v);
  // What the program writes it reads back the same.
  auto again = orv::try_parse_json(compact);
  if (!again || orv::dump_compact(*again) != compact) __builtin_trap();
}
