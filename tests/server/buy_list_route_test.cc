// POST /api/buy_list against the simulated Market.CSGO and CSFloat: a scan's
// contract filled by real listings, evaluated at exactly their floats and
// prices, each listing opening through /api/open; and the markets' failures
// reaching the trader as their own messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/data/rarity.h"
#include "core/calc/spec_rows.h"
#include "support/verify_world.h"

namespace orv::server {
namespace {

using test::VerifyWorld;

Json first_contract(VerifyWorld& w) {
  auto scan = w.scan("market", "market", 5);
  EXPECT_TRUE(scan && scan->size() > 0);
  return scan->row(0)["spec"];
}

TEST(BuyListRoute, FillsTheContractAndEvaluatesItAtTheListingsFloats) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.book().set_market_key("demo");
  w.book().set_csfloat_key("demo");
  std::vector<std::string> opened;
  w.app.open_url = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  Json spec = first_contract(w);
  auto inputs = inputs_from_spec(w.db(), spec);
  auto [status, reply] = w.post("/api/buy_list", Json{{"spec", spec}, {"scenario", "market>market"}});
  ASSERT_EQ(status, 200) << reply;
  ASSERT_EQ(reply["filled"], true) << reply;
  EXPECT_EQ(reply["problem"], nullptr);
  EXPECT_TRUE(reply["errors"].empty()) << reply["errors"];
  const Json& listings = reply["listings"];
  ASSERT_EQ(listings.size(), inputs.size());

  // Every slot takes its skin in its wear, as often as the contract does.
  std::map<std::string, int> want, got;
  for (const ContractInput& in : inputs) ++want[in.skin->market_name(wear_index(in.flt), in.variant)];
  double total = 0, norm_sum = 0;
  std::vector<double> floats;
  for (const Json& l : listings) {
    ++got[l["name"].get<std::string>()];
    total += l["price"].get<double>();
    const Skin* skin = w.db().skin_by_hash(l["name"].get<std::string>());
    ASSERT_NE(skin, nullptr);
    norm_sum += skin->norm(l["float"].get<double>());
    floats.push_back(l["float"].get<double>());
    EXPECT_TRUE(l["market"] == "market" || l["market"] == "csfloat") << l;
    EXPECT_FALSE(l["id"].get<std::string>().empty());
  }
  EXPECT_EQ(got, want);
  EXPECT_NEAR(reply["total"].get<double>(), total, 1e-9);
  // The set keeps the average inside the contract's current segment.
  const double avg = norm_sum / static_cast<double>(inputs.size());
  EXPECT_GE(avg, reply["window"]["lo"].get<double>());
  EXPECT_LT(avg, reply["window"]["hi"].get<double>());

  // The contract at exactly those floats and prices.
  const Json& result = reply["result"];
  ASSERT_TRUE(result.is_object());
  EXPECT_NEAR(result["cost"].get<double>(), total, 1e-9);
  EXPECT_NEAR(result["avg_norm"].get<double>(), avg, 1e-12);
  std::vector<double> evaluated;
  for (const Json& in : result["inputs"]) evaluated.push_back(in["float"].get<double>());
  std::sort(floats.begin(), floats.end());
  std::sort(evaluated.begin(), evaluated.end());
  EXPECT_EQ(evaluated, floats);
  EXPECT_TRUE(result["priced_with"].is_object());
  EXPECT_TRUE(reply["priced_with"].is_object());
  EXPECT_TRUE(reply["read_at"].is_number());
  // The status followed the listing requests and the list is done.
  Json progress = w.call("GET", "/api/status").second["buy_list"];
  EXPECT_EQ(progress["running"], false);
  EXPECT_GT(progress["total"].get<long long>(), 0);
  EXPECT_EQ(progress["done"], progress["total"]);
  EXPECT_EQ(progress["error"], nullptr);
  // The same contract evaluated from the returned spec gives the same result.
  auto [st, again] = w.post("/api/evaluate", Json{{"spec", reply["spec"]}, {"buy", "market"}, {"sell", "market"}});
  ASSERT_EQ(st, 200) << again;
  EXPECT_NEAR(again["ev"].get<double>(), result["ev"].get<double>(), 1e-9);

  // Each listing opens on its market.
  for (const Json& l : listings) {
    auto [s, r] = w.post("/api/open", l["open"]);
    ASSERT_EQ(s, 200) << r;
    const std::string url = r["url"];
    EXPECT_NE(url.find(l["id"].get<std::string>()), std::string::npos) << url;
  }
  EXPECT_EQ(opened.size(), listings.size());
  // A listing id that is not a plain word opens nothing.
  Json bad = listings[0]["open"];
  bad["listing_id"] = "1/../../x";
  EXPECT_EQ(w.post("/api/open", bad).first, 400);
}

TEST(BuyListRoute, SubstitutesComeOnlyFromTheSlotsCollectionAndRarityAndCostNoMore) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.book().set_market_key("demo");
  w.book().set_csfloat_key("demo");
  Json spec = first_contract(w);
  auto inputs = inputs_from_spec(w.db(), spec);
  auto [s1, strict] = w.post("/api/buy_list", Json{{"spec", spec}});
  auto [s2, loose] = w.post("/api/buy_list", Json{{"spec", spec}, {"substitutes", true}});
  ASSERT_EQ(s1, 200) << strict;
  ASSERT_EQ(s2, 200) << loose;
  ASSERT_EQ(loose["filled"], true) << loose;
  ASSERT_EQ(loose["listings"].size(), inputs.size());
  // More listings to choose from never cost more.
  EXPECT_LE(loose["total"].get<double>(), strict["total"].get<double>() + 1e-9);
  std::map<std::string, int> per_collection_want, per_collection_got;
  for (const ContractInput& in : inputs) ++per_collection_want[in.skin->collection()];
  for (const Json& l : loose["listings"]) {
    const Skin* skin = w.db().skin_by_hash(l["name"].get<std::string>());
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->rarity_idx(), inputs.front().skin->rarity_idx());
    ++per_collection_got[skin->collection()];
  }
  // Each collection gives as many inputs as before, so the outcomes' odds stay.
  EXPECT_EQ(per_collection_got, per_collection_want);
  EXPECT_NEAR(loose["result"]["cost"].get<double>(), loose["total"].get<double>(), 1e-9);
}

TEST(BuyListRoute, MarketFailuresReachTheTraderAsTheirMessages) {
  struct Case {
    const char* what;
    bool market_key, csfloat_key;
    const char* service;
    const char* fault;
    int status;
    std::string message;  // the reply's error, or the first of its `errors`
    const char* problem = nullptr;  // of a 200 reply
  };
  const Case cases[] = {
      {"no key at all", false, false, "", "", 400,
       "Для покупки нужен ключ Market.CSGO или CSFloat. Добавь его в «Настройках»."},
      {"Market.CSGO rate limit", true, false, "market_api", "status:429", 502,
       "Market.CSGO временно ограничил запросы, попробуй через минуту."},
      {"Market.CSGO cut off", true, false, "market_api", "short", 502, "Нет связи с Market.CSGO: "},
      {"Market.CSGO with nothing in the wrong shape", true, false, "market_api", "shape:data_list", 200, "",
       "short"},
      {"Market.CSGO in another currency", true, false, "market_api", "shape:eur", 502,
       "Market.CSGO отдал цены в валюте EUR, она не поддерживается"},
      {"CSFloat rate limit, Market.CSGO answers", true, true, "csfloat", "status:429", 200,
       "CSFloat временно ограничил запросы, попробуй через пару минут."},
      {"CSFloat refuses the key", false, true, "csfloat", "status:401", 502,
       "CSFloat не принял ключ. Проверь его в «Настройках»."},
      {"CSFloat as a bare list", false, true, "csfloat", "shape:bare_list", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FastClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    if (c.market_key) w.book().set_market_key("demo");
    if (c.csfloat_key) w.book().set_csfloat_key("demo");
    Json spec = first_contract(w);
    if (*c.service) w.sim().fault(c.service, c.fault);
    auto [status, reply] = w.post("/api/buy_list", Json{{"spec", spec}, {"buy", "market"}, {"sell", "market"}});
    EXPECT_EQ(status, c.status) << reply;
    std::string message = status == 200 ? (reply["errors"].empty() ? "" : reply["errors"][0].get<std::string>())
                                        : reply["error"].get<std::string>();
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    // A failure ends the list's progress with its message.
    Json progress = w.call("GET", "/api/status").second["buy_list"];
    EXPECT_EQ(progress["running"], false);
    if (status >= 400) {
      EXPECT_EQ(progress["error"], reply["error"]);
    }
    if (status == 200 && !c.problem) {
      EXPECT_EQ(reply["filled"], true) << reply;
      EXPECT_EQ(reply["listings"].size(), inputs_from_spec(w.db(), spec).size()) << reply;
    }
    if (c.problem) {
      EXPECT_EQ(reply["problem"], c.problem);
      EXPECT_EQ(reply["short_slot"], 0);
      EXPECT_EQ(reply["result"], nullptr);
    }
  }
}

}  // namespace
}  // namespace orv::server
