// The simulator's live services over HTTP: the name-id map, Steam's pages
// as the price book's parser reads them, the keyed services' headers, the
// new fault switches and the request log.
#include <gtest/gtest.h>

#include <set>

#include "core/net/http_client.h"
#include "core/prices/steam_sales.h"
#include "core/util/strings.h"
#include "sim/live_documents.h"
#include "sim/simulator.h"
#include "support/sandbox.h"

namespace orv::sim {
namespace {

class SimLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = start_simulator().release(); }  // the fixtures: real name ids
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    sim_->reset();
    sim_->clear_log();
  }
  static std::string url(const std::string& service, const std::string& path) {
    return sim_->base_url(service) + path;
  }
  static HttpResponse get(const std::string& service, const std::string& path, HttpHeaders headers = {}) {
    HttpRequest req;
    req.url = url(service, path);
    req.headers = std::move(headers);
    req.timeout = 10;
    return http_send(req);
  }
  static Simulator* sim_;
};
Simulator* SimLive::sim_ = nullptr;

TEST_F(SimLive, TheNameIdMapIsTheRealOneWithAnIdForEveryOtherName) {
  Json served = parse_json(http_get(url("nameids", "/data/CS2/item_names.json")));
  Json real = parse_json(test::read_fixture("steam_nameids.json"));
  for (const auto& [name, id] : real.items()) ASSERT_EQ(served[name], id) << name;
  std::set<long long> ids;
  for (const auto& [name, id] : served.items()) ids.insert(id.get<long long>());
  EXPECT_EQ(ids.size(), served.size());  // no two names share an id
  for (const Item* it : sim_->world().by_name())
    ASSERT_TRUE(served.contains(it->name.hash_name)) << it->name.hash_name;
  EXPECT_EQ(served["AK-47 | Aquamarine Revenge (Battle-Scarred)"], 49359087);
}

TEST_F(SimLive, ListingPagesReadBackThroughTheHistoryParserForEveryKindOfName) {
  int checked = 0;
  for (const Item* it : sim_->world().by_name()) {
    const std::string& h = it->name.hash_name;
    bool special = h.find("™") != std::string::npos || h.find("★") != std::string::npos ||
                   h.find('\'') != std::string::npos;
    if (!special || it->no_history || checked >= 40) continue;
    ++checked;
    std::string page = http_get(url("steam", "/market/listings/730/" + url_encode(h, "/")));
    auto blocks = parse_sales_blocks(page);
    ASSERT_EQ(blocks.size(), 1u) << h;
    EXPECT_EQ(blocks[0].name, h);
    EXPECT_EQ(blocks[0].currency, 1);
    EXPECT_EQ(blocks[0].points.size(), sim_->world().sales_history(*it, blocks[0].points.back().time).size())
        << h;
  }
  EXPECT_EQ(checked, 40);
}

TEST_F(SimLive, FaultSwitchesForRateLimitsShapesAndOnePath) {
  Fault f = parse_fault_spec("status:429,retry_after:30,shape:rub,path:itemorders,times:2");
  EXPECT_EQ(
      fault_to_json(f),
      parse_json(R"({"status": 429, "retry_after": 30, "shape": "rub", "path": "itemorders", "times": 2})"));
  EXPECT_EQ(fault_to_json(fault_from_json(fault_to_json(f))), fault_to_json(f));
  for (const char* bad : {"retry_after:-3", "retry_after:x", "shape:", "path:"})
    EXPECT_THROW(parse_fault_spec(bad), std::invalid_argument) << bad;
  EXPECT_THROW(fault_from_json(parse_json(R"({"shape": 5})")), std::invalid_argument);

  sim_->set_fault("steam", parse_fault_spec("status:429,retry_after:30,path:itemorders,times:1"));
  // The listing page is outside the fault's path.
  EXPECT_EQ(get("steam", "/market/listings/730/x").status, 200);
  HttpResponse limited = get("steam", "/market/itemordershistogram?item_nameid=1");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(find_header(limited.headers, "Retry-After"), "30");
  sim_->set_fault("steam", parse_fault_spec("status:429,times:1"));
  HttpResponse bare = get("steam", "/market/itemordershistogram?item_nameid=1");
  EXPECT_EQ(bare.status, 429);
  EXPECT_FALSE(find_header(bare.headers, "Retry-After"));
}

TEST_F(SimLive, CS2CapSendsItsQuotaWithEveryAnswerAndTheLogMasksKeys) {
  HttpResponse refused = get("cs2cap", "/v1/prices?market_hash_name=x", {{"Authorization", "Bearer nope"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_TRUE(find_header(refused.headers, "X-RateLimit-Remaining"));
  sim_->set_fault("cs2cap", parse_fault_spec("status:500,times:1"));
  HttpResponse failed = get("cs2cap", "/v1/prices?market_hash_name=x", {{"Authorization", "Bearer demo"}});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(find_header(failed.headers, "X-RateLimit-Tier"), "free");

  http_get(url("market_api", "/api/v2/get-money?key=very-secret&x=1"));
  Json log = parse_json(http_get(sim_->base_url("") + "_sim/log?service=market_api"));
  ASSERT_EQ(log["requests"].size(), 1u);
  EXPECT_EQ(log["requests"][0]["query"], "key=***&x=1");
  EXPECT_EQ(log["requests"][0]["path"], "/api/v2/get-money");
  for (const auto& r : sim_->requests()) EXPECT_EQ(r.query.find("secret"), std::string::npos);
  EXPECT_EQ(sim_->requests("cs2cap").size(), 2u);
}

}  // namespace
}  // namespace orv::sim
