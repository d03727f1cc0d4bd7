// Market keys entered through POST /api/settings, each tested against its
// service (the simulator) at once: an accepted key stays, a refused one
// gives way to the old key, and a test that cannot finish keeps the new key
// (Skinstrack: any failure brings the old key back).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>
#include <optional>

#include "core/prices/key_test.h"
#include "core/prices/price_book.h"
#include "core/prices/service_registry.h"
#include "core/util/strings.h"
#include "fakes/price_fakes.h"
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

// Points one service's address somewhere for the life of the object.
class ScopedServiceUrl {
 public:
  ScopedServiceUrl(const std::string& name, const std::string& url) : var_("ORVN_URL_" + name) {
    if (const char* v = std::getenv(var_.c_str())) old_ = v;
    ::setenv(var_.c_str(), url.c_str(), 1);
  }
  ~ScopedServiceUrl() { old_ ? ::setenv(var_.c_str(), old_->c_str(), 1) : ::unsetenv(var_.c_str()); }

 private:
  std::string var_;
  std::optional<std::string> old_;
};

// Every keyed service, every way its key test can end: the test's typed
// outcome, the reply, and the key that stays. A refused key gives way to the
// one held before; a key whose test gets no answer (the service down,
// hanging, or answering 503) is kept and the reply says why; Skinstrack
// takes the held key back on any failure.
TEST_F(KeySettings, EveryKeyTestOutcomeDecidesWhichKeyStays) {
  // What each keyed service of the registry is driven with: its part of
  // the simulator, its address variable, and whether a test without an
  // answer brings the held key back. A service without a row fails here.
  struct Drive {
    const char* sim;
    const char* url;
    bool no_answer_restores;
  };
  const std::map<std::string, Drive> drives = {
      {"skinstrack", {"skinstrack", "SKINSTRACK", true}},
      {"market", {"market_api", "MARKET_API", false}},
      {"csfloat", {"csfloat", "CSFLOAT", false}},
      {"cs2cap", {"cs2cap", "CS2CAP", false}},
  };
  struct Service {
    std::string field;
    const char* sim;
    const char* url;
    std::string name;
    const PriceService* service;
    bool no_answer_restores;
  };
  std::vector<Service> services;
  for (const PriceService* k : keyed_services()) {
    auto d = drives.find(std::string(k->id()));
    ASSERT_NE(d, drives.end()) << k->id() << " has no part in this test";
    services.push_back({std::string(k->key_field()), d->second.sim, d->second.url, std::string(k->name()), k,
                        d->second.no_answer_restores});
  }
  EXPECT_EQ(services.size(), drives.size());
  enum class Way { none, down, fault };
  struct Case {
    const char* what;
    const char* entered;
    Way way;
    const char* fault;
    KeyTestOutcome outcome;
    std::string message_start;  // before the service's name is put in: "{}"
  } cases[] = {
      {"accepted", "demo", Way::none, "", KeyTestOutcome::accepted, ""},
      {"refused", "wrong-key-123", Way::none, "", KeyTestOutcome::refused,
       "{} не принял ключ. Проверь его в «Настройках»."},
      {"down", "demo", Way::down, "", KeyTestOutcome::no_answer, "Нет связи с"},
      {"hanging", "demo", Way::fault, "delay:1.5", KeyTestOutcome::no_answer, "Нет связи с"},
      {"5xx", "demo", Way::fault, "status:503", KeyTestOutcome::no_answer, "{} ответил ошибкой 503"},
  };
  const std::string held = "held-key-7";
  for (const Service& s : services) {
    for (const Case& c : cases) {
      SCOPED_TRACE(s.field + " " + c.what);
      std::string expected = c.message_start;
      if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, s.name);
      std::optional<ScopedServiceUrl> down;
      if (c.way == Way::down) down.emplace(s.url, test::closed_url());
      if (c.way == Way::fault) sim.fault(s.sim, c.fault);

      // The test alone, on the key entered.
      book->settings->update([&](SettingsValues& v) { v.*(s.service->key_setting()) = c.entered; });
      KeyTestResult alone = s.service->test_key(*book, false);
      EXPECT_EQ(alone.outcome, c.outcome) << alone.message;
      EXPECT_EQ(alone.message.rfind(expected, 0), 0u) << alone.message;

      // Through the settings route, over the key held.
      book->settings->update([&](SettingsValues& v) { v.*(s.service->key_setting()) = held; });
      book->save_settings();
      Json reply = post("{\"" + std::string(s.field) + "\": \"" + c.entered + "\"}");
      sim->reset(s.sim);
      const bool accepted = c.outcome == KeyTestOutcome::accepted;
      EXPECT_EQ(reply["ok"], accepted);
      if (accepted) {
        EXPECT_EQ(reply["errors"], Json::array());
      } else {
        ASSERT_EQ(reply["errors"].size(), 1u);
        const std::string message = reply["errors"][0].get<std::string>();
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        if (c.outcome == KeyTestOutcome::refused) {
          EXPECT_EQ(message, expected);
        }
      }
      const bool restores =
          c.outcome == KeyTestOutcome::refused || (c.outcome == KeyTestOutcome::no_answer && s.no_answer_restores);
      EXPECT_EQ(stored(s.field), restores ? held : std::string(c.entered));
      EXPECT_EQ(last_body.find(held), std::string::npos);
      EXPECT_EQ(last_body.find(c.entered == std::string("demo") ? "\"demo\"" : c.entered), std::string::npos);
    }
  }
}

// Market.CSGO answers every call with 200 and says in `success` and `error`
// what went wrong: only an error that names the key refuses it.
TEST_F(KeySettings, MarketErrorTextsDecideByWhatTheyName) {
  book->set_market_key("held-key-7");
  sim.fault("market_api", "shape:success_false");
  Json reply = post(R"({"market_key": "demo"})");
  EXPECT_EQ(reply["errors"], Json::array({"Market.CSGO: internal error"}));
  EXPECT_EQ(book->market_key(), "demo");
  EXPECT_EQ(find_service("market")->test_key(*book, true).outcome, KeyTestOutcome::no_answer);
  sim->reset("market_api");
  reply = post(R"({"market_key": "wrong-key-123"})");
  EXPECT_EQ(reply["errors"], Json::array({"Market.CSGO не принял ключ. Проверь его в «Настройках»."}));
  EXPECT_EQ(book->market_key(), "demo");
}

TEST_F(KeySettings, KeysAreTestedInOrderAndEveryMessageIsReported) {
  book->set_cs2cap_key("demo");
  book->settings->update([](SettingsValues& v) { v.quota_limit = 1000; });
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
