// settings.json as stored, read key by key, and the settings route's values
// applied to it. A document loaded and saved untouched comes back byte for
// byte.
#include <cstdlib>

#include "core/data/settings.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  auto doc = orv::try_parse_json(input);
  if (!doc) return;
  orv::Settings stored(*doc);
  if (doc->is_object() && orv::dump_indent1(stored.snapshot()) != orv::dump_indent1(*doc)) std::abort();
  for (const orv::SettingsField& f : orv::settings_fields()) (void)stored.value(f.key);
  (void)stored.lang();
  (void)stored.currency("ru");
  (void)stored.fx_manual();
  (void)stored.auto_hours();
  orv::Settings sent;
  sent.apply_sent(*doc);
  (void)orv::dump_indent1(sent.snapshot());
}
