// The catalogue's name search: every skin under its English name and its
// name in each language whose name table is loaded, lower-cased once when
// the names are built instead of at every query.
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
    for (const auto& [lower, written] : known) seen = seen || written == name;
    if (!seen) known.emplace_back(unicode_lower(name), std::move(name));
  }
}

std::vector<SkinDB::NameHit> SkinDB::find_names(std::string_view lower_query) const {
  auto names = this->names();
  std::vector<NameHit> hits;
  for (size_t i = 0; i < skins_.size() && i < names->search.size(); ++i) {
    const Skin* s = skins_[i];
    auto at = static_cast<size_t>(s->index());
    const std::string& display = at < names->display.size() ? names->display[at] : s->name();
    const std::string* other = nullptr;
    bool on_display = false;
    for (const auto& [lower, written] : names->search[i]) {
      if (!contains(lower, lower_query)) continue;
      if (written == display) {
        on_display = true;
        break;
      }
      if (!other) other = &written;
    }
    if (!on_display && !other) continue;
    const Collection* c = collection(s->collection());
    std::string coll = c ? names->collection_display[c->index] : s->collection();
    hits.push_back({s, on_display ? std::nullopt : std::optional<std::string>(*other), display, std::move(coll)});
  }
  return hits;
}

}  // namespace orv
