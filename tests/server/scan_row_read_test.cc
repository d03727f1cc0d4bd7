// Stored scan rows read back into their values: every row the program
// writes (the scanner's, the verification's in each of its forms, a saved
// file's) reads back typed, and its record made again is its own text, byte
// for byte. A row of another shape is kept as it came.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "core/calc/spec_rows.h"
#include "core/net/http_client.h"
#include "core/scanner/scan_result.h"
#include "core/scanner/scan_run.h"
#include "core/scanner/scanner.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "core/verify/live_checks.h"
#include "core/verify/verification.h"
#include "core/calc/evaluation.h"
#include "support/contract_world.h"
#include "support/fake_clock.h"
#include "support/loaded_market.h"
#include "support/sim_services.h"
#include "support/stored_scans.h"
#include "support/verify_world.h"

namespace orv {
namespace {

using test::VerifyWorld;

// What the rows read so far held, so a test can show it met each form.
struct Seen {
  std::map<std::string, int> forms;
  void note(const Json& row) {
    for (const char* k : {"verified_partial", "pruned", "too_slow", "_rev"})
      if (row.contains(k)) ++forms[k];
    if (row.contains("verified")) ++forms["verified"];
    for (const Json& in : row["inputs"]) {
      if (!in["fit"].is_null()) ++forms["fit"];
      if (!in["bid_info"].is_null()) ++forms["bid_info"];
      if (!in["premium"].is_null()) ++forms["premium"];
      if (!in["order_price"].is_null()) ++forms["order_price"];
    }
    for (const Json& out : row["outputs"]) {
      if (out.contains("edge")) ++forms["edge"];
      if (out.contains("phases")) ++forms["phases"];
      if (out["net"].is_null()) ++forms["no quote"];
      if (out["sales"].is_object()) ++forms[out["sales"].contains("none") ? "no sales" : "sales"];
    }
  }
};

void expect_reads_back(const SkinDB& db, const std::string& text, Seen& seen, const std::string& where) {
  const Json row = parse_json(text);
  ScanRow typed = read_scan_row(db, row, text);
  ASSERT_TRUE(typed.typed()) << where << ": " << text.substr(0, 400);
  EXPECT_EQ(dump_compact(typed.to_json()), text) << where;
  seen.note(row);
}

void expect_stored_rows_read_back(VerifyWorld& w, const std::string& key, Seen& seen, const std::string& stage) {
  std::shared_ptr<SkinDB> db = w.app.db.get();
  auto stored = w.app.state.scan_result(key);
  ASSERT_TRUE(stored) << key;
  ASSERT_GT(stored->size(), 0u) << key;
  for (size_t i = 0; i < stored->size(); ++i)
    expect_reads_back(*db, stored->row_text(i), seen, stage + " " + key + " row " + std::to_string(i));
}

TEST(ScanRowRead, ScannedVerifiedAndReloadedRowsReadBackToTheirOwnBytes) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  Seen seen;
  struct Case {
    const char* buy;
    const char* sell;
    long long limit;
  };
  const Case cases[] = {{"steam", "steam", 40}, {"market", "market", 60}, {"best", "best", 30},
                        {"order", "steam", 6},  {"steam", "market", 30}, {"market", "best", 30}};
  for (const Case& c : cases) {
    w.scan(c.buy, c.sell, c.limit);
    expect_stored_rows_read_back(w, std::string(c.buy) + ">" + c.sell, seen, "scanned");
  }
  // Verified in each form: partly (an input without a Steam item id), too
  // slow (a buy-order input that sells nowhere), and settled by the history
  // bound (fees that leave nothing).
  auto steam = w.app.state.scan_result("steam>steam");
  auto order = w.app.state.scan_result("order>steam");
  w.age_caches(clock);
  auto inputs = inputs_from_spec(w.db(), steam->row(0)["spec"]);
  const std::string unknown = input_name(inputs[0]);
  Json ids = parse_json(http_get(w.sim()->base_url("nameids") + "/data/CS2/item_names.json"));
  ids.erase(unknown);
  std::filesystem::create_directories(w.data());
  write_file_atomic(w.data() / "steam_nameids.json", dump_compact(ids));
  const std::string order_input = input_name(inputs_from_spec(w.db(), order->row(0)["spec"])[0]);
  w.sim().fault("steam", "shape:no_history,path:" + url_encode(order_input, "/"));
  run_verification(w.app, "steam>steam", 12);
  run_verification(w.app, "order>steam", 0);
  run_verification(w.app, "best>best", 4);
  w.book().set_fees({0.95, 0.95});
  run_verification(w.app, "steam>steam", 0);  // the rest of the rows
  for (const Case& c : cases) expect_stored_rows_read_back(w, std::string(c.buy) + ">" + c.sell, seen, "verified");
  ASSERT_TRUE(test::tasks_done(w.app));

  load_saved_scans(w.app);
  for (const Case& c : cases) expect_stored_rows_read_back(w, std::string(c.buy) + ">" + c.sell, seen, "reloaded");

  for (const char* form : {"verified", "verified_partial", "pruned", "too_slow", "_rev", "fit", "bid_info",
                           "order_price", "sales"})
    EXPECT_GT(seen.forms[form], 0) << "no row showed " << form;
}

// A language change renames the stored rows as the catalogue names them
// now: every renamed row still reads back typed, and the way back gives the
// rows they were.
TEST(ScanRowRead, RowsRenamedToAnotherLanguageStillReadBack) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  // The catalogue of the world's data folder, with its name tables.
  SkinDBOptions options;
  options.lang = "en";
  std::shared_ptr<SkinDB> db = SkinDB::build(options);
  w.app.db.set(db);
  const std::vector<std::string> keys = {"market>market", "best>best"};
  w.scan("market", "market", 60);
  w.scan("best", "best", 30);
  std::map<std::string, std::string> before;
  for (const std::string& k : keys) before[k] = w.app.state.scan_result(k)->compact_text();
  Seen seen;
  db->localize("zh");
  ASSERT_EQ(db->lang(), "zh");
  server::rename_stored_scans(w.app);
  for (const std::string& k : keys) {
    EXPECT_TRUE(w.app.state.scan_result(k)->compact_text() != before[k]) << k << " is renamed";
    expect_stored_rows_read_back(w, k, seen, "zh");
  }
  db->localize("en");
  server::rename_stored_scans(w.app);
  for (const std::string& k : keys) {
    expect_stored_rows_read_back(w, k, seen, "en");
    EXPECT_TRUE(w.app.state.scan_result(k)->compact_text() == before[k]) << k << " has its English names again";
  }
}

// A verification replaces a row it cannot type with the new result, and
// keeps the old row's spec and its profit and cost as the row held them.
TEST(ScanRowRead, AVerifiedRowKeepsWhatTheOldRowHeldWhereItIsNotTyped) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  Json result = test::whole(w.scan("steam", "steam", 3));
  Json& rows = result["results"];
  rows[0]["spec"][0]["name"] = "Старое имя";  // a name table of another day
  rows[0]["cost"] = 12;                        // written as a whole number
  const Json old = rows[0];
  w.app.state.put_scan_result("steam>steam", StoredScan::pack(result));
  ASSERT_FALSE(read_scan_row(w.db(), old).typed());
  run_verification(w.app, "steam>steam", 0);

  auto stored = w.app.state.scan_result("steam>steam");
  const Json row = stored->row(0);
  EXPECT_EQ(dump_compact(row["spec"]), dump_compact(old["spec"]));
  EXPECT_EQ(dump_compact(row["before_cost"]), "12");
  EXPECT_EQ(row["before_profit"], old["profit"]);
  EXPECT_EQ(row["verified"], true);
  EXPECT_EQ(row["_rev"], 1);
  EXPECT_FALSE(read_scan_row(w.db(), row).typed());
  // The other rows were typed, and verified as such.
  Seen seen;
  for (size_t i = 1; i < stored->size(); ++i) expect_reads_back(w.db(), stored->row_text(i), seen, "row");
  EXPECT_EQ(seen.forms["verified"], 2);
}

// The scanner's rows of every parameter set the reference tests use.
TEST(ScanRowRead, RowsOfEveryReferenceParameterSetReadBack) {
  test::LoadedMarket m;
  PriceView view = m.book->view();
  Seen seen;
  for (const char* params : {R"({})", R"({"mix": false})", R"({"buy": "order", "sell": "steam"})", R"({"budget": 50})",
                             R"({"sort": "p_profit", "min_p_profit": 0.3})", R"({"souvenir": true, "stattrak": false})",
                             R"({"all_variants": true, "limit": 50})", R"({"buy": "best", "sell": "best"})",
                             R"({"buy": "steam", "sell": "market", "float_pos": 0.2})",
                             R"({"sort": "profit", "limit": 3000, "buy": "steam", "sell": "steam"})"}) {
    Json result = scan(*m.db, view, parse_json(params));
    ASSERT_GT(result["results"].size(), 0u) << params;
    for (size_t i = 0; i < result["results"].size(); ++i)
      expect_reads_back(*m.db, dump_compact(result["results"][i]), seen, std::string(params) + " row " + std::to_string(i));
  }
}

// Outcomes the scans above do not show: on a wear edge, without a price,
// and with phases, blind and priced.
TEST(ScanRowRead, OutcomesOnAnEdgeWithoutAPriceAndWithPhasesReadBack) {
  Seen seen;
  auto expect_contract_reads_back = [&](const SkinDB& db, const ContractResult& r, const char* what) {
    Json row = r.to_json(1);
    put(row, "spec", Json::array());
    expect_reads_back(db, dump_compact(row), seen, what);
  };
  {
    test::World w;
    w.skin({"in", "In | Put", "Mil-Spec Grade", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
    w.skin({"out", "Out | Come", "Restricted", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
    w.skin({"dry", "Dry | Spell", "Restricted", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
    for (int wi = 0; wi < WEAR_COUNT; ++wi) {
      w.market(w.db().skin("in")->market_name(wi, Variant::Normal), 1.0);
      w.market(w.db().skin("out")->market_name(wi, Variant::Normal), 20.0 - 3 * wi);
    }
    // 0.45 as a 32-bit float lies below 0.45: the outcome sits on the edge.
    std::vector<ContractInput> in(10, w.in("in", 0.45));
    expect_contract_reads_back(w.db(), evaluate(w.db(), w.view(), in, {}), "on an edge, one outcome unpriced");
  }
  {
    test::FastClock clock{1.76e9};
    test::ScopedClock scoped{&clock};
    test::LoadedMarket m(clock.now());
    test::SimServices sim(test::SimServices::fixture_options());
    const Skin* covert = nullptr;
    for (const Skin* s : m.db->skins())
      if (s->coll_en() == "The Chroma 2 Collection" && s->rarity_idx() == RARE_IDX - 1) covert = s;
    ASSERT_NE(covert, nullptr);
    std::vector<ContractInput> in(5, ContractInput{covert, 0.12, Variant::Normal, std::nullopt});
    EvalOptions o;
    ContractResult blind = evaluate(*m.db, m.book->view(), in, o);
    expect_contract_reads_back(*m.db, blind, "phases, blind");
    m.book->set_csfloat_key("demo");
    PhaseListings listings = phase_listings_for(*m.book, blind);
    o.live.phase_listings = &listings.map;
    expect_contract_reads_back(*m.db, evaluate(*m.db, m.book->view(), in, o), "phases, priced");
  }
  for (const char* form : {"edge", "no quote", "phases"}) EXPECT_GT(seen.forms[form], 0) << "no row showed " << form;
}

// A row the reader does not fully understand stays exactly as it came:
// nothing of a stored file is lost, and nothing throws.
TEST(ScanRowRead, RowsOfAnotherShapeAreKeptAsTheyCame) {
  test::LoadedMarket m;
  Json result = scan(*m.db, m.book->view(), parse_json(R"({"limit": 20})"));
  Json good;
  for (const Json& row : result["results"])
    if (!row["outputs"].empty()) good = row;
  ASSERT_TRUE(good.is_object());
  ASSERT_TRUE(read_scan_row(*m.db, good).typed());

  auto changed = [&](const std::function<void(Json&)>& change) {
    Json row = good;
    change(row);
    return row;
  };
  struct Case {
    const char* what;
    Json row;
  };
  const Case cases[] = {
      {"not an object", Json::array({1, 2})},
      {"null", Json()},
      {"empty object", Json::object()},
      {"an unknown skin in the spec", changed([](Json& r) { r["spec"][0]["skin_id"] = "no-such-skin"; })},
      {"an unknown market name", changed([](Json& r) { r["inputs"][0]["name"] = "AK-47 | Nothing (Field-Tested)"; })},
      {"a missing field", changed([](Json& r) { r.erase("cost"); })},
      {"a field of another type", changed([](Json& r) { r["cost"] = "12.5"; })},
      {"a whole number where a real one stands", changed([](Json& r) { r["cost"] = 12; })},
      {"an unknown wear", changed([](Json& r) { r["outputs"][0]["wear"] = "XX"; })},
      {"an unknown rarity", changed([](Json& r) { r["rarity_in"] = "Mythic"; })},
      {"an unknown source", changed([](Json& r) { r["inputs"][0]["source"] = "ebay"; })},
      {"a count out of range", changed([](Json& r) { r["spec"][0]["count"] = 1LL << 40; })},
      {"a huge revision", changed([](Json& r) { r["_rev"] = 1e300; })},
      {"an extra field", changed([](Json& r) { r["note"] = "mine"; })},
      {"fields in another order", changed([](Json& r) {
         Json cost = r["cost"];
         r.erase("cost");
         r["cost"] = cost;
       })},
      {"a spec row's name in another language",
       changed([](Json& r) { r["spec"][0]["name"] = std::string(r["spec"][0]["name"]) + " (old)"; })},
      {"an image other than the catalogue's", changed([](Json& r) { r["inputs"][0]["image"] = "elsewhere.png"; })},
      {"a verified mark of another type", changed([](Json& r) {
         r["verified"] = 1;
         r["verified_partial"] = false;
         r["before_profit"] = 1.5;
         r["before_cost"] = 2.5;
       })},
      {"phases on an outcome without phases",
       changed([](Json& r) { r["outputs"][0]["phases"] = Json::array({{{"phase", "Ruby"}}}); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanRow row = read_scan_row(*m.db, c.row);
    EXPECT_FALSE(row.typed());
    EXPECT_EQ(dump_compact(row.to_json()), dump_compact(c.row));
  }
}

}  // namespace
}  // namespace orv
