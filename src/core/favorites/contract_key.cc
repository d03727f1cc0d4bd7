/*
 * Turns contracts and scan parameters into stable text identities. A contract is reduced to four
 * values per spec row, the rows are sorted, and the result is dumped together with its two
 * sources. A scan's sources are joined into a scenario key, which can then be turned into a file
 * name if both halves are plain words.
 */
#include "core/favorites/contract_key.h"

#include <algorithm>

#include "core/util/rounding.h"

namespace orv {

namespace {

// Order of JSON values as Python compares the values a spec row holds:
// numbers by value, texts by code point (the byte order of UTF-8).
int type_rank(const Json& v) {
  if (v.is_null()) return 0;
  if (v.is_boolean() || v.is_number()) return 1;
  if (v.is_string()) return 2;
  return 3;
}

bool less_value(const Json& a, const Json& b) {
  int ra = type_rank(a), rb = type_rank(b);
  if (ra != rb) return ra < rb;
  if (ra == 1) return a.get<double>() < b.get<double>();
  if (ra == 2) return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  return dump_compact(a) < dump_compact(b);
}

bool is_word(const std::string& s) {
  // The empty test is needed because all_of is true for an empty range.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string contract_key(const Json& contract) {
  std::vector<Json> rows;
  if (const Json* spec = field(contract, "spec"); spec && spec->is_array()) {
    for (const Json& row : *spec) {
      // A missing field counts as null, so it gives the same key as an explicit null.
      auto value_of = [&](const char* k) {
        const Json* v = field(row, k);
        return v ? *v : Json();
      };
      // Rounding happens before the sort, so digits past the fourth decimal cannot change the row
      // order: 0.12341 and 0.12344 both become 0.1234. A missing float counts as 0.
      double f = as_number(field(row, "float")).value_or(0.0);
      rows.push_back(Json::array({value_of("name"), value_of("variant"), value_of("count"), round_to(f, 4)}));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Json& x, const Json& y) {
    for (size_t i = 0; i < 4; ++i) {
      if (less_value(x[i], y[i])) return true;
      if (less_value(y[i], x[i])) return false;
    }
    return false;
  });
  Json sorted = Json::array();
  for (Json& r : rows) sorted.push_back(std::move(r));
  const Json* buy = field(contract, "buy");
  const Json* sell = field(contract, "sell");
  return dump_spaced(Json::array({sorted, buy ? *buy : Json(), sell ? *sell : Json()}));
}

// A source that is not a string enters the key as its JSON text, so 5 becomes "5".
std::string scan_key(const Json* params) {
  std::string buy = "steam", sell = "market";
  if (params && params->is_object()) {
    if (const Json* b = field(*params, "buy")) buy = b->is_string() ? b->get<std::string>() : dump_compact(*b);
    if (const Json* s = field(*params, "sell")) sell = s->is_string() ? s->get<std::string>() : dump_compact(*s);
  }
  return buy + ">" + sell;
}

std::optional<std::string> scenario_file_name(const std::string& key) {
  auto gt = key.find('>');
  // The split is at the first ">", so "a>b>c" leaves "b>c" as the second half, which is_word
  // refuses.
  if (gt == std::string::npos) return std::nullopt;
  std::string buy = key.substr(0, gt), sell = key.substr(gt + 1);
  if (!is_word(buy) || !is_word(sell)) return std::nullopt;
  return "last_scan_" + buy + "_to_" + sell + ".json";
}

}  // namespace orv
