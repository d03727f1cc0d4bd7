// Market keys entered through POST /api/settings, each tested against its
// service (the simulator) at once: an accepted key stays, a refused one
// gives way to the old key, and a test that cannot finish keeps the new key
// (Skinstrack: any failure brings the old key back).
#include <gtest/gtest.h>

#include "core/prices/price_book.h"
#include "core/util/strings.h"
#include "support/fake_clock.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/sim_services.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

class KeySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    book = std::make_shared<PriceBook>(Settings::load());
    NetTimeouts t;
    t.skinstrack = t.cs2cap = t.csfloat = t.market_api = 0.5;
    book->set_timeouts(t);
    api.app.prices.set(book);
    api.app.settings.set(book->settings);
    api.app.loading.set_ready();
  }
  Json post(const std::string& body) {
    auto r = test::raw_post(api.port(), "/api/settings", body);
    EXPECT_EQ(r.status, 200) << r.body;
    last_body = r.body;
    return parse_json(r.body);
  }
  std::string stored(const std::string& field) {
    Json file = parse_json(box.read("data/settings.json"));
    return file.value(field, std::string());
  }

  test::Sandbox box;
  test::FastClock clock{1.76e9};
  test::ScopedClock scoped{&clock};
  test::SimServices sim;
  std::shared_ptr<PriceBook> book;
  test::TestApi api;
  std::string last_body;
};

TEST_F(KeySettings, EachKeyIsTestedOnEntry) {
  struct Service {
    const char* field;
    const char* sim;
    std::string refused;
    std::string timed_out_prefix;
    bool timeout_restores;
  } services[] = {
      {"skinstrack_key", "skinstrack", "Skinstrack не принял ключ. Проверь его в «Настройках».",
       "Нет связи со Skinstrack: ", true},
      {"market_key", "market_api", "Market.CSGO не принял ключ. Проверь его в «Настройках».",
       "Нет связи с Market.CSGO: ", false},
      {"csfloat_key", "csfloat", "CSFloat не принял ключ. Проверь его в «Настройках».",
       "Нет связи с CSFloat: ", false},
      {"cs2cap_key", "cs2cap", "CS2Cap не принял ключ. Проверь его в «Настройках».",
       "Нет связи с CS2Cap: ", false},
  };
  for (const Service& s : services) {
    SCOPED_TRACE(s.field);
    const std::string field = s.field;
    // Accepted: stored trimmed, one request to the service.
    int before = sim.count(s.sim);
    Json ok = post("{\"" + field + "\": \" demo \"}");
    EXPECT_EQ(ok["ok"], true);
    EXPECT_EQ(ok["errors"], Json::array());
    EXPECT_EQ(stored(field), "demo");
    EXPECT_EQ(sim.count(s.sim) - before, 1);

    // Refused: the message, and the old key back (a changed key is always
    // sent, whatever answer to the test's query is cached).
    Json refused = post("{\"" + field + "\": \"wrong-key-123\"}");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["errors"], Json::array({s.refused}));
    EXPECT_EQ(stored(field), "demo");
    EXPECT_EQ(last_body.find("wrong-key-123"), std::string::npos);

    // No answer in time: the message; the new key stays (Skinstrack takes
    // the old one back on any failure).
    sim.fault(s.sim, "delay:3");
    Json slow = post("{\"" + field + "\": \"demo-new-key\"}");
    sim->reset(s.sim);
    EXPECT_EQ(slow["ok"], false);
    ASSERT_EQ(slow["errors"].size(), 1u);
    std::string message = slow["errors"][0].get<std::string>();
    EXPECT_EQ(message.rfind(s.timed_out_prefix, 0), 0u) << message;
    EXPECT_EQ(stored(field), s.timeout_restores ? "demo" : "demo-new-key");
    EXPECT_EQ(last_body.find("demo-new-key"), std::string::npos);

    // The key held already, entered again: a cached test answer (CSFloat)
    // or a recent list (Skinstrack) spares the request.
    if (field == "csfloat_key" || field == "skinstrack_key") {
      post("{\"" + field + "\": \"demo\"}");
      before = sim.count(s.sim);
      EXPECT_EQ(post("{\"" + field + "\": \"demo\"}")["ok"], true);
      EXPECT_EQ(sim.count(s.sim), before);
    }

    // An empty key clears it without a test.
    before = sim.count(s.sim);
    EXPECT_EQ(post("{\"" + field + "\": null}")["ok"], true);
    EXPECT_EQ(stored(field), "");
    EXPECT_EQ(sim.count(s.sim), before);
  }
}

TEST_F(KeySettings, KeysAreTestedInOrderAndEveryMessageIsReported) {
  book->set_cs2cap_key("demo");
  book->settings->set("quota_limit", 1000);
  Json reply =
      post(R"({"market_key": "bad-1", "csfloat_key": "bad-2", "cs2cap_key": "bad-3", "sell_mode": "ask"})");
  EXPECT_EQ(reply["errors"], Json::array({"Market.CSGO не принял ключ. Проверь его в «Настройках».",
                                          "CSFloat не принял ключ. Проверь его в «Настройках».",
                                          "CS2Cap не принял ключ. Проверь его в «Настройках»."}));
  EXPECT_EQ(book->market_key(), "");
  EXPECT_EQ(book->csfloat_key(), "");
  EXPECT_EQ(book->cs2cap_key(), "demo");
  EXPECT_EQ(book->settings->sell_mode(), "ask");
  // Taking a CS2Cap key back drops the quota it counted, not the limit.
  EXPECT_FALSE(book->settings->has("quota_remaining"));
  EXPECT_EQ(book->quota().limit, 1000);
  // A key that is not text is dropped.
  EXPECT_EQ(post(R"({"market_key": 17})")["ok"], true);
  EXPECT_EQ(book->market_key(), "");
}

}  // namespace
}  // namespace orv::server
