#include "core/data/name_match.h"

#include "core/util/strings.h"

namespace orv {

namespace {

// Characters that separate or decorate words rather than spell them: ASCII
// punctuation and blanks, Latin-1 signs, general punctuation, letter-like
// symbols (™), arrows to dingbats (★), CJK and full-width punctuation.
bool is_separator(char32_t c) {
  if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  return (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) ||
         c == 0xFEFF;
}

// Lower-case Cyrillic letters drawn like Latin ones.
char32_t latin_look_alike(char32_t c) {
  switch (c) {
    case U'а': return U'a';
    case U'в': return U'b';
    case U'е': return U'e';
    case U'ё': return U'e';
    case U'к': return U'k';
    case U'м': return U'm';
    case U'н': return U'h';
    case U'о': return U'o';
    case U'р': return U'p';
    case U'с': return U'c';
    case U'т': return U't';
    case U'у': return U'y';
    case U'х': return U'x';
    case U'і': return U'i';
    case U'ј': return U'j';
    case U'ѕ': return U's';
    default: return c;
  }
}

}  // namespace

std::string compact_name(std::string_view lower_utf8) {
  std::u32string out;
  for (char32_t c : utf8_to_u32(lower_utf8))
    if (!is_separator(c)) out.push_back(c);
  return u32_to_utf8(out);
}

std::vector<QueryWord> query_words(std::string_view lower_query) {
  std::vector<QueryWord> words;
  std::u32string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::u32string latin = word;
    for (char32_t& c : latin) c = latin_look_alike(c);
    words.push_back({u32_to_utf8(word), u32_to_utf8(latin)});
    word.clear();
  };
  for (char32_t c : utf8_to_u32(lower_query)) {
    if (is_separator(c))
      flush();
    else
      word.push_back(c);
  }
  flush();
  return words;
}

}  // namespace orv
