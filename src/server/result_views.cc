#include "server/result_views.h"

#include <algorithm>
#include <vector>

#include "core/data/rarity.h"
#include "core/data/skin_db.h"
#include "core/favorites/contract_key.h"

namespace orv::server {

namespace {

void add_name(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

Json scan_table_row(const Json& row, const SkinDB* db) {
  if (!row.is_object()) return row;
  Json out = record(row.size() + 5);
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string& k = it.key();
    if (k == "segments" || k == "inputs" || k == "outputs") continue;
    put(out, k, it.value());
  }
  std::vector<std::string> collections, input_names;
  Json wears = Json::array();
  double price_max = 0;
  const Json* inputs = field(row, "inputs");
  if (inputs && inputs->is_array()) {
    for (const Json& in : *inputs) {
      if (auto c = as_text(field(in, "collection"));
          c && std::find(collections.begin(), collections.end(), *c) == collections.end())
        collections.push_back(*c);
      if (auto n = as_text(field(in, "name"))) add_name(input_names, *n);
      price_max = std::max(price_max, as_number(field(in, "price")).value_or(0.0));
    }
    size_t k = 0;
    if (const Json* spec = field(row, "spec"); spec && spec->is_array()) {
      for (const Json& s : *spec) {
        const Json* wear = k < inputs->size() ? field((*inputs)[k], "wear") : nullptr;
        wears.push_back(wear ? *wear : Json());
        k += static_cast<size_t>(std::max(0LL, as_int(field(s, "count")).value_or(1)));
      }
    }
  }
  // Each spec row's skin in every language the catalogue knows.
  if (const Json* spec = field(row, "spec"); db && spec && spec->is_array())
    for (const Json& s : *spec)
      if (auto id = as_text(field(s, "skin_id")))
        if (const Skin* skin = db->skin(*id))
          for (const std::string& n : db->known_names(*skin))
            // Only what the market names do not hold already (the English name).
            if (std::none_of(input_names.begin(), input_names.end(),
                             [&](const std::string& known) { return known.find(n) != std::string::npos; }))
              input_names.push_back(n);
  put(out, "collections", collections);
  // The inputs' market names (English), and with the catalogue their names in
  // every language, which the table's filter searches besides the shown names.
  put(out, "input_names", input_names);
  put(out, "spec_wears", std::move(wears));
  put(out, "input_price_max", price_max);
  // An outcome on a wear edge marks the row, so the table can show it
  // without the outcomes.
  if (const Json* outputs = field(row, "outputs"); outputs && outputs->is_array())
    for (const Json& o : *outputs)
      if (truthy(field(o, "edge"))) {
        put(out, "edge", true);
        break;
      }
  Json idx;
  if (auto name = as_text(field(row, "rarity_out")))
    for (size_t i = 0; i < RARITY_RU.size(); ++i)
      if (RARITY_RU[i] == *name) idx = i;
  put(out, "rarity_out_idx", std::move(idx));
  add_contract_key(out);
  return out;
}

void add_contract_key(Json& contract) {
  if (!contract.is_object()) return;
  contract["contract_key"] = contract_key(contract);
}

Json scan_table_view(const Json& reply, const SkinDB* db) {
  if (!reply.is_object()) return reply;
  Json out = record(reply.size());
  for (auto it = reply.begin(); it != reply.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = it.value();
    if (k == "results" && v.is_array()) {
      Json rows = Json::array();
      for (const Json& r : v) rows.push_back(scan_table_row(r, db));
      put(out, k, std::move(rows));
    } else if (k == "changed" && v.is_array()) {
      Json pairs = Json::array();
      for (const Json& p : v)
        pairs.push_back(p.is_array() && p.size() == 2 ? Json::array({p[0], scan_table_row(p[1], db)}) : p);
      put(out, k, std::move(pairs));
    } else {
      put(out, k, v);
    }
  }
  return out;
}

Json scan_row_reply(const StoredScan* result, const std::string& index) {
  Json out = record(3);
  const Json* saved = result ? result->field("saved_at") : nullptr;
  put(out, "saved_at", saved ? *saved : Json());
  bool digits = !index.empty() && index.size() < 10 &&
                std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; });
  size_t i = digits ? std::stoul(index) : 0;
  put(out, "index", digits ? Json(i) : Json());
  if (digits && result && result->has_rows() && i < result->size()) {
    Json row = result->row(i);
    add_contract_key(row);
    put(out, "row", std::move(row));
  } else {
    put(out, "row", nullptr);
  }
  return out;
}

Json held_scans(const ScanStore& state) {
  Json out = Json::object();
  for (const auto& [key, result] : state.scan_results()) {
    if (!result) continue;
    Json h = record(4);
    const Json* saved = result->field("saved_at");
    const Json* rev = result->field("rev");
    put(h, "saved_at", saved ? *saved : Json());
    put(h, "rev", rev ? *rev : Json());
    put(h, "count", result->has_rows() ? result->size() : 0);
    put(h, "verify_incomplete", truthy(result->field("verify_incomplete")));
    put(out, key, std::move(h));
  }
  return out;
}

}  // namespace orv::server
