#include "core/prices/service_registry.h"

#include <algorithm>

#include "core/data/settings.h"
#include "core/prices/price_book.h"
#include "core/util/strings.h"

namespace orv {

// Each service's implementation, in its own file.
const PriceService& skinstrack_service();  // bulk_feeds.cc
const PriceService& cs2cap_service();      // cs2cap.cc
const PriceService& market_service();      // market_api.cc
const PriceService& csfloat_service();     // csfloat.cc
const PriceService& steam_service();       // steam_live.cc
const PriceService& steam_bulk_service();  // bulk_feeds.cc

namespace {

// One row per service. Keyed services in the order of their flags in the
// status and the report, and of their rows on the settings page.
const std::vector<const PriceService*>& all() {
  static const std::vector<const PriceService*> rows = {
      &skinstrack_service(),
      &cs2cap_service(),
      &market_service(),
      &csfloat_service(),
      &steam_service(),
      &steam_bulk_service(),
  };
  return rows;
}

}  // namespace

std::span<const PriceService* const> price_services() { return all(); }

std::span<const PriceService* const> keyed_services() {
  static const std::vector<const PriceService*> keyed = [] {
    std::vector<const PriceService*> out;
    for (const PriceService* s : all())
      if (s->keyed()) out.push_back(s);
    return out;
  }();
  return keyed;
}

const PriceService* find_service(std::string_view id) {
  for (const PriceService* s : all())
    if (s->id() == id) return s;
  return nullptr;
}

std::vector<const PriceService*> services_by_key_turn() {
  std::span<const PriceService* const> keyed = keyed_services();
  std::vector<const PriceService*> out(keyed.begin(), keyed.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const PriceService* a, const PriceService* b) { return a->key_turn() < b->key_turn(); });
  return out;
}

// --- the defaults of the interface ---

std::string PriceService::key(const Settings& settings) const {
  if (!keyed()) return "";
  // Read trimmed, as the settings read every key.
  return settings.read([m = key_setting()](const SettingsValues& v) { return *(v.*m); });
}

void PriceService::store_key(PriceBook& book, const std::optional<std::string>& key) const {
  if (!keyed()) return;
  book.settings->update([&, m = key_setting()](SettingsValues& v) { v.*m = key ? trim(*key) : std::string(); });
  book.save_settings();
}

KeyTestResult PriceService::test_key(PriceBook&, bool) const { return {}; }

}  // namespace orv
