#include "core/favorites/favorites.h"
#include "core/util/errors.h"

#include <gtest/gtest.h>

#include "core/favorites/contract_key.h"
#include "core/favorites/saved_scans.h"
#include "core/util/fs.h"
#include "core/util/gzip.h"
#include "support/python.h"
#include "support/sandbox.h"

namespace orv {
namespace {

// The key as Python writes it, from the same contract: the oracle of the
// stored form.
std::string python_key(const Json& contract) {
  return test::run_python(R"(
import json, sys
c = json.loads(sys.stdin.read())
rows = sorted([r.get("name"), r.get("variant"), r.get("count"), round(float(r.get("float") or 0), 4)]
              for r in (c.get("spec") or []))
sys.stdout.write(json.dumps([rows, c.get("buy"), c.get("sell")], ensure_ascii=False))
)", contract.dump());
}

TEST(ContractKey, ByteForByteAsPythonWritesIt) {
  const char* contracts[] = {
      R"({"spec": [{"name": "AK-47 | Redline", "variant": "normal", "float": 0.123456, "count": 10}], "buy": "steam", "sell": "market"})",
      R"({"spec": [{"name": "Б | Два", "variant": "normal", "float": 0.3, "count": 4},
                   {"name": "А | Один", "variant": "stattrak", "float": 0.00005, "count": 6}], "buy": "order", "sell": "steam"})",
      R"({"spec": [{"name": "X", "variant": "normal", "float": 0, "count": 5}, {"name": "X", "variant": "normal", "count": 5},
                   {"name": "X", "variant": "normal", "float": null, "count": 5}, {"name": "Q \"quoted\" ★", "variant": "souvenir", "float": 0.12345, "count": 1}],
         "buy": "best", "sell": "best"})",
      R"({"buy": "market"})",
  };
  for (const char* text : contracts) {
    Json c = parse_json(text);
    EXPECT_EQ(contract_key(c), python_key(c)) << text;
  }
  EXPECT_EQ(contract_key(parse_json(contracts[0])), R"([[["AK-47 | Redline", "normal", 10, 0.1235]], "steam", "market"])");
}

TEST(ContractKey, EqualContractsAndDifferentOnes) {
  auto key = [](const char* rows, const char* buy = "steam") {
    return contract_key(parse_json(std::string(R"({"buy": ")") + buy + R"(", "sell": "market", "spec": )" + rows + "}"));
  };
  const char* a = R"([{"name": "A", "variant": "normal", "float": 0.12341, "count": 3}, {"name": "B", "variant": "normal", "float": 0.5, "count": 7}])";
  const char* reordered = R"([{"name": "B", "variant": "normal", "float": 0.5, "count": 7}, {"name": "A", "variant": "normal", "float": 0.12344, "count": 3}])";
  const char* other_float = R"([{"name": "A", "variant": "normal", "float": 0.12346, "count": 3}, {"name": "B", "variant": "normal", "float": 0.5, "count": 7}])";
  EXPECT_EQ(key(a), key(reordered));
  EXPECT_NE(key(a), key(other_float));
  EXPECT_NE(key(a), key(a, "order"));
}

TEST(ScenarioKey, FromParamsWithDefaultsAndSafeFileNames) {
  EXPECT_EQ(scan_key(nullptr), "steam>market");
  Json p = parse_json(R"({"buy": "order", "sell": "steam"})");
  EXPECT_EQ(scan_key(&p), "order>steam");
  EXPECT_EQ(scenario_file_name("order>steam"), "last_scan_order_to_steam.json");
  for (const char* bad : {"../x>steam", "order>st/eam", "Order>steam", "order>", ">steam", "order", "a>b>c", "order>ste am"})
    EXPECT_EQ(scenario_file_name(bad), std::nullopt) << bad;
}

TEST(Favourites, TheSameContractAddedTwiceKeepsOneEntryWithItsIdAndPlace) {
  test::Sandbox box;
  Json first = favorites::add(parse_json(R"({"spec": [{"name": "A", "variant": "normal", "float": 0.12341, "count": 10}], "buy": "market", "sell": "market", "roi": 0.1})"));
  Json other = favorites::add(parse_json(R"({"spec": [{"name": "B", "variant": "normal", "float": 0.2, "count": 10}], "buy": "market", "sell": "market"})"));
  Json again = favorites::add(parse_json(R"({"spec": [{"name": "A", "variant": "normal", "float": 0.12344, "count": 10}], "buy": "market", "sell": "market", "roi": 0.2})"));
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_GE(again["saved"].get<double>(), first["saved"].get<double>());
  Json list = favorites::all_favs();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], other["id"]);  // newest first; the refreshed one keeps its place
  EXPECT_EQ(list[1]["id"], first["id"]);
  EXPECT_EQ(list[1]["contract"]["roi"], 0.2);
  EXPECT_EQ(first["id"].get<std::string>().size(), 10u);
  // Another buy source is another contract.
  favorites::add(parse_json(R"({"spec": [{"name": "A", "variant": "normal", "float": 0.12341, "count": 10}], "buy": "steam", "sell": "market"})"));
  EXPECT_EQ(favorites::all_favs().size(), 3u);
  // The file: one line, ", " and ": ", Cyrillic as is.
  std::string text = box.read("data/favorites.json");
  EXPECT_EQ(text, test::python_json_dumps(text, "ensure_ascii=False"));
  favorites::remove(first["id"]);
  favorites::remove("no-such-id");
  EXPECT_EQ(favorites::all_favs().size(), 2u);
  EXPECT_EQ(favorites::keys().size(), 2u);
}

// A favourite keeps a contract, not whatever was sent: junk is refused and
// nothing is written; rows keep only their fields with their types.
TEST(Favourites, WhatIsNoContractIsRefusedAndRowsKeepTheirFields) {
  test::Sandbox box;
  std::string eleven = "[";
  for (int i = 0; i < 11; ++i) eleven += std::string(i ? "," : "") + R"({"name": "A", "float": 0.1})";
  eleven += "]";
  for (std::string sent : {std::string("null"), std::string("1e308"), std::string("\"text\""), std::string("[]"),
                           std::string(R"({"spec": {"name": "A"}})"), R"({"spec": )" + eleven + "}",
                           std::string(R"({"spec": [{"name": "A", "float": "abc"}]})"),
                           std::string(R"({"spec": [{"name": "A", "float": 0.1, "count": 2.5}]})"),
                           std::string(R"({"spec": [], "buy": "cheapest"})"),
                           R"({"spec": [], "note": ")" + std::string(1 << 20, 'x') + "\"}"}) {
    SCOPED_TRACE(sent.substr(0, 40));
    EXPECT_THROW(favorites::add(parse_json(sent)), RequestError);
  }
  EXPECT_FALSE(std::filesystem::exists(box.data() / "favorites.json"));

  Json entry = favorites::add(parse_json(R"({"roi": 0.2, "_skin": {"big": 1}, "_rev": 3, "buy": "steam",
      "spec": [{"skin_id": "s1", "name": "A", "float": "0.25", "count": 10, "extra": [1, 2], "image": 5}]})"));
  EXPECT_EQ(entry["contract"], parse_json(R"({"roi": 0.2, "_rev": 3, "buy": "steam",
      "spec": [{"skin_id": "s1", "name": "A", "variant": "normal", "float": 0.25, "count": 10, "price": null, "image": null}]})"));
}

TEST(Favourites, AnUnreadableFileIsSetAsideNotLost) {
  test::Sandbox box;
  box.write("data/favorites.json", "[{\"id\": \"abc\", truncated");
  EXPECT_EQ(favorites::all_favs(), Json::array());
  favorites::add(parse_json(R"({"spec": [{"skin_id": "s1", "name": "A", "float": 0.25, "count": 10}], "buy": "market", "sell": "market"})"));
  EXPECT_EQ(favorites::all_favs().size(), 1u);
  bool kept = false;
  for (const auto& e : std::filesystem::directory_iterator(box.data()))
    if (e.path().filename().string().rfind("favorites.json.damaged-", 0) == 0)
      kept = read_file(e.path()) == std::string("[{\"id\": \"abc\", truncated");
  EXPECT_TRUE(kept);
}

TEST(SavedScans, StampsOnceAndReadsEveryForm) {
  test::Sandbox box;
  Json r = parse_json(R"({"results": [{"roi": 0.1}], "params": {"buy": "order", "sell": "steam"}, "_fresh": true})");
  save_last_scan(r);
  EXPECT_FALSE(r.contains("_fresh"));
  double stamped = r["saved_at"];
  Json again = r;
  save_last_scan(again);
  EXPECT_EQ(again["saved_at"], stamped);  // a later save keeps the first time
  again["_fresh"] = true;
  save_last_scan(again);
  EXPECT_GE(again["saved_at"].get<double>(), stamped);
  auto bytes = read_file(box.data() / "last_scan_order_to_steam.json");
  ASSERT_TRUE(bytes && is_gzip(*bytes));
  EXPECT_EQ(parse_json(gzip_decompress(*bytes)), again);

  // Without params: the scenario "steam>market".
  Json bare = parse_json(R"({"results": [{"roi": 0.2}]})");
  save_last_scan(bare);
  EXPECT_TRUE(std::filesystem::exists(box.data() / "last_scan_steam_to_market.json"));
  // A source that is no word is not written anywhere.
  Json odd = parse_json(R"({"results": [{"roi": 0.3}], "params": {"buy": "../../x", "sell": "market"}})");
  save_last_scan(odd);

  // A plain file, an empty result and the legacy file.
  box.write("data/last_scan_best_to_best.json", R"({"results": [{"roi": 0.4}], "params": {"buy": "best", "sell": "best"}})");
  box.write("data/last_scan_market_to_market.json", R"({"results": [], "params": {"buy": "market", "sell": "market"}})");
  box.write("data/last_scan.json", R"({"results": [{"roi": 0.5}], "params": {"buy": "order", "sell": "steam"}, "legacy": true})");
  box.write("data/last_scan_steam_to_steam.json.tmp", "junk");
  auto all = all_last_scans();
  EXPECT_EQ(all.size(), 3u);
  EXPECT_FALSE(all["order>steam"].contains("legacy"));  // the scenario file wins over the legacy one
  EXPECT_EQ(all["best>best"]["results"][0]["roi"], 0.4);
  EXPECT_EQ(all.count("market>market"), 0u);
  std::filesystem::remove(box.data() / "last_scan_order_to_steam.json");
  EXPECT_TRUE(all_last_scans()["order>steam"]["legacy"]);
}

}  // namespace
}  // namespace orv
