// The catalogue's name search: every skin under its English name and its
// name in each language whose name table is loaded, kept in compact form
// (name_match.h) once when the names are built instead of at every query.
#include "core/data/name_match.h"
#include "core/data/skin_db.h"
#include "core/util/strings.h"
#include "core/util/unicode.h"

namespace orv {

void SkinDB::add_search_names(Names& n, const std::function<std::string(const Skin&)>& name_of) const {
  n.search.resize(skins_.size());
  for (size_t i = 0; i < skins_.size(); ++i) {
    std::string name = name_of(*skins_[i]);
    auto& known = n.search[i];
    bool seen = false;
    for (const auto& [compact, written] : known) seen = seen || written == name;
    if (!seen) known.emplace_back(compact_name(unicode_lower(name)), std::move(name));
  }
}

std::vector<SkinDB::NameHit> SkinDB::find_names(std::string_view lower_query) const {
  std::vector<QueryWord> words = query_words(lower_query);
  std::vector<NameHit> hits;
  if (words.empty()) return hits;
  auto names = this->names();
  for (size_t i = 0; i < skins_.size() && i < names->search.size(); ++i) {
    const Skin* s = skins_[i];
    auto at = static_cast<size_t>(s->index());
    const std::string& display = at < names->display.size() ? names->display[at] : s->name();
    const auto& known = names->search[i];
    // Every word in some name of the skin; the display name wins when it
    // holds them all, else the first other name that holds them all, or one.
    auto holds = [&](const QueryWord& w) {
      for (const auto& entry : known)
        if (word_in(w, entry.first)) return true;
      return false;
    };
    bool all = true;
    for (const QueryWord& w : words) all = all && holds(w);
    if (!all) continue;
    bool on_display = false;
    const std::string *other = nullptr, *other_all = nullptr;
    for (const auto& [compact, written] : known) {
      bool every = true, some = false;
      for (const QueryWord& w : words) {
        bool in = word_in(w, compact);
        every = every && in;
        some = some || in;
      }
      if (written == display) on_display = on_display || every;
      else if (every && !other_all) other_all = &written;
      else if (some && !other) other = &written;
    }
    if (other_all) other = other_all;
    const Collection* c = collection(s->collection());
    std::string coll = c ? names->collection_display[c->index] : s->collection();
    hits.push_back({s, on_display ? std::nullopt : std::optional<std::string>(*other), display, std::move(coll)});
  }
  return hits;
}

std::vector<std::string> SkinDB::known_names(const Skin& skin) const {
  std::vector<std::string> out;
  if (skin.index() < 0) return out;
  auto at = static_cast<size_t>(skin.index());
  if (at >= search_position_.size() || search_position_[at] < 0) return out;
  auto names = this->names();
  auto pos = static_cast<size_t>(search_position_[at]);
  if (pos >= names->search.size()) return out;
  for (const auto& entry : names->search[pos]) out.push_back(entry.second);
  return out;
}

}  // namespace orv
