// How a typed search query meets a skin's names: word by word, in any order,
// ignoring "|", "-" and other punctuation, with Cyrillic letters that look
// like Latin ones ("АК-47") matching the Latin letters.
//
// A name is kept in its compact form: lower-cased, every character that is
// not a letter or a digit dropped ("AK-47 | Redline" -> "ak47redline"). A
// query is split into words at white space and punctuation; a word matches
// a compact name when it, or its Latin look-alike spelling, is a part of it.
// The page's scan-table filter (page/js/search.js) follows the same rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The compact form of a name (or of any text) that is already lower-cased.
std::string compact_name(std::string_view lower_utf8);

struct QueryWord {
  std::string word;   // compact, as typed
  std::string latin;  // the same with Cyrillic look-alikes as Latin letters
};

// The words of a lower-cased query, in order; none for a query of
// punctuation and blanks only.
std::vector<QueryWord> query_words(std::string_view lower_query);

// True when the word is a part of the compact name.
inline bool word_in(const QueryWord& w, std::string_view compact) {
  return compact.find(w.word) != std::string_view::npos ||
         (w.latin != w.word && compact.find(w.latin) != std::string_view::npos);
}

}  // namespace orv
