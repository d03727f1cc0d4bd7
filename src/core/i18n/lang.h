// The user-interface language of the process.
//
// LANG starts as "ru" (the language every text is written in) and is set at
// start-up from the saved choice, then only by the language route.
// Thread safety: read from any thread; written by one thread at a time.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orv {

class Settings;

inline constexpr std::array<std::string_view, 3> LANGS = {"ru", "en", "zh"};

bool is_known_lang(std::string_view code);

// The current language code.
std::string current_lang();

// The language of the user interface of the system: "ru", "zh" or "en".
// "ru" when the system cannot tell.
std::string system_lang();

// The `lang` of the settings store when it is one of LANGS; otherwise
// system_lang().
std::string saved_lang(const Settings& settings);

// Sets the current language: a code outside LANGS gives "ru". The translator's
// set_lang wraps this and also clears its cache.
void store_lang(std::string_view code);

}  // namespace orv
