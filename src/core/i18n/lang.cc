#include "core/i18n/lang.h"

#include <atomic>

#include "core/data/settings.h"
#include "core/platform/platform.h"

namespace orv {

namespace {
std::atomic<int> lang_index{0};
}

bool is_known_lang(std::string_view code) {
  for (auto l : LANGS)
    if (l == code) return true;
  return false;
}

std::string current_lang() { return std::string(LANGS[lang_index.load(std::memory_order_acquire)]); }

std::string system_lang() {
  auto code = platform::ui_language();
  if (!code) return "ru";
  if (*code == "ru") return "ru";
  if (*code == "zh") return "zh";
  return "en";
}

std::string saved_lang(const Settings& settings) { return settings.lang().value_or(system_lang()); }

// Stores a known language; "ru" for any other code. The translator's set_lang
// calls this and clears its cache.
void store_lang(std::string_view code) {
  int idx = 0;
  for (int i = 0; i < static_cast<int>(LANGS.size()); ++i)
    if (LANGS[i] == code) idx = i;
  lang_index.store(idx, std::memory_order_release);
}

}  // namespace orv
