#include "core/prices/feed_docs.h"

#include "core/util/errors.h"

namespace orv::prices {

namespace {

// A positive finite price, or none.
std::optional<double> price_of(const PlainJson* v) {
  auto p = as_number(v);
  if (!p || *p <= 0) return std::nullopt;
  return p;
}

}  // namespace

MarketList read_market_list(const PlainJson& doc, double now) {
  if (!doc.is_object()) throw AppError("Market.CSGO вернул ошибку");
  MarketList out;
  const PlainJson* items = field(doc, "items");
  if (items != nullptr && items->is_array()) {
    out.items.reserve(items->size());
    for (const auto& item : *items) {
      const std::string* name = text_of(field(item, "market_hash_name"));
      if (name == nullptr) continue;
      auto price = price_of(field(item, "price"));
      if (!price) continue;
      out.items.insert_or_assign(*name, MarketEntry{*price, as_int(field(item, "volume")).value_or(0)});
    }
  }
  long long t = as_int(field(doc, "time")).value_or(0);
  // A time in the future would give the list a negative age for ever and
  // keep it from being refreshed: it counts as now.
  out.time = t != 0 && t <= static_cast<long long>(now) ? t : static_cast<long long>(now);
  return out;
}

BulkMap read_steam_bulk(const PlainJson& doc) {
  if (!doc.is_object()) throw AppError("Оценка цен Steam пришла в незнакомом виде");
  BulkMap out;
  out.reserve(doc.size());
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const PlainJson& v = it.value();
    if (!v.is_object()) continue;
    const PlainJson* d1 = field(v, "last_24h");
    std::optional<double> price;
    for (const char* key : {"last_7d", "last_24h", "last_30d"}) {
      const PlainJson* p = field(v, key);
      if (truthy(p)) {
        price = price_of(p);
        break;
      }
    }
    if (!price) continue;
    out.insert_or_assign(it.key(), BulkEntry{*price, truthy(d1)});
  }
  return out;
}

SkinstrackList read_skinstrack(const PlainJson& doc) {
  const PlainJson* root = &doc;
  if (doc.is_object() && doc.contains("data") && !doc.contains("items")) root = &doc["data"];
  const PlainJson* items = nullptr;
  if (root->is_array()) {
    items = root;
  } else if (const PlainJson* i = field(*root, "items"); i != nullptr && i->is_array()) {
    items = i;
  }

  SkinstrackList out;
  if (items != nullptr) {
    for (const auto& item : *items) {
      const std::string* name = text_of(field(item, "market_hash_name"));
      const PlainJson* prices = field(item, "prices");
      if (name == nullptr || prices == nullptr || !prices->is_array()) continue;
      for (const auto& p : *prices) {
        const std::string* provider = text_of(field(p, "provider"));
        if (provider == nullptr || *provider != "steam") continue;
        auto price = price_of(field(p, "price"));
        if (!price) continue;
        // A later "steam" price object of the same item replaces an earlier one.
        out.listings.insert_or_assign(*name, ListingEntry{*price, as_int(field(p, "count")).value_or(0)});
        if (const PlainJson* meta = field(p, "meta")) {
          if (auto bid = price_of(field(*meta, "buy_order"))) out.bids.insert_or_assign(*name, *bid);
        }
      }
    }
  }
  if (out.listings.empty()) throw AppError("Skinstrack вернул пустой прайс");
  return out;
}

namespace {

[[noreturn]] void too_short(std::string_view service, size_t fresh, size_t wanted) {
  throw AppError(std::string(service) + ": пришёл слишком короткий список цен, " + std::to_string(fresh) + " вместо " +
                 std::to_string(wanted));
}

}  // namespace

void check_list_size(std::string_view service, size_t fresh, size_t held) {
  if (fresh == 0) throw AppError(std::string(service) + ": пришёл пустой список цен");
  if (fresh * 2 < held) too_short(service, fresh, held);
}

void check_market_list_floor(size_t fresh, size_t catalogue_names) {
  if (catalogue_names < MARKET_FLOOR_MIN_NAMES) return;
  if (fresh * 10 < catalogue_names) too_short("Market.CSGO", fresh, catalogue_names);
}

}  // namespace orv::prices
