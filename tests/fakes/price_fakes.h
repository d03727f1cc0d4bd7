// The bulk price services and the daily-rates service served by one local
// fake, with ORVN_URL_MARKET, ORVN_URL_STEAM_BULK, ORVN_URL_SKINSTRACK and
// ORVN_URL_CBR pointing at it for the life of the object (their previous
// values come back afterwards).
//
// By default every path answers with a small valid document; tests replace
// one path's answer with on_*() to script failures, slow answers or other
// shapes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_http.h"

namespace orv::test {

inline constexpr const char* kMarketPath = "/api/v2/prices/USD.json";
inline constexpr const char* kBulkPath = "/latest/steam.json";
inline constexpr const char* kSkinstrackPath = "/v2/free/items";
inline constexpr const char* kCbrPath = "/daily_json.js";

class PriceFakes {
 public:
  PriceFakes();
  ~PriceFakes();

  FakeHttp http;
  void on_market(Answer a) { http.on(kMarketPath, std::move(a)); }
  void on_bulk(Answer a) { http.on(kBulkPath, std::move(a)); }
  void on_skinstrack(Answer a) { http.on(kSkinstrackPath, std::move(a)); }
  void on_cbr(Answer a) { http.on(kCbrPath, std::move(a)); }
  int market_hits() const { return http.hits(kMarketPath); }
  int bulk_hits() const { return http.hits(kBulkPath); }
  int skinstrack_hits() const { return http.hits(kSkinstrackPath); }
  int cbr_hits() const { return http.hits(kCbrPath); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An address where nothing listens (connections are refused).
std::string closed_url();

// {"success": true, "time": <time>, "items": [<items>]} around item texts.
std::string market_list(const std::vector<std::string>& items, long long time);
// The same with rows of items no catalogue holds (stickers) after them, as
// many as a whole list of the real catalogue has at least: a list the
// program takes also on a first start (the fakes' default is one).
std::string whole_market_list(const std::vector<std::string>& items, long long time);
// {"market_hash_name": name, "price": price, "volume": volume}; price and
// volume are JSON texts as given ("1.5", "\"2.00\"", "null").
std::string market_item(const std::string& name, const std::string& price, const std::string& volume = "1");

// One Skinstrack item with a "steam" price object (buy_order empty: none)
// and a price object of another provider.
std::string skinstrack_item(const std::string& name, double price, int count,
                            const std::string& buy_order = "");

// A daily-rates document with USD at the given value and nominal.
std::string cbr_doc(const std::string& value, const std::string& nominal,
                    const std::string& date = "2024-05-17T11:30:00+03:00");

// Sets a file's modification time to a Unix time.
void set_mtime(const std::string& path, double unix_seconds);

}  // namespace orv::test
