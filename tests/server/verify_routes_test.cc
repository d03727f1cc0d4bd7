// The verification routes and the Steam check of one contract, against the
// simulated market.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/net/http_client.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "core/util/tasks.h"
#include "core/verify/live_checks.h"
#include "core/calc/spec_rows.h"
#include "core/verify/verification.h"
#include "support/stored_scans.h"
#include "support/verify_world.h"
#include "support/wait.h"

namespace orv::server {
namespace {

using test::VerifyWorld;

TEST(VerifyRoutes, RefusedStartsChangeNothing) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.app.state.put_scan_result("market>market", StoredScan::pack(parse_json(
                                                   R"({"results": [], "params": {"buy": "market", "sell": "market"}})")));
  struct Case {
    Json body;
    std::string error;  // the message, or its start for field messages
  };
  const Case cases[] = {
      {Json{{"key", "steam>steam"}}, "Сначала найди контракты"},
      {Json{{"key", "market>market"}, {"target", 5}}, "Сначала найди контракты"},
      {Json::object(), "Сначала найди контракты"},
      {Json{{"key", "steam>order"}}, "Поле «key» должно быть одним из: "},
      {Json{{"key", 5}}, "Поле «key» должно быть одним из: "},
      {Json{{"key", "../steam"}}, "Поле «key» должно быть одним из: "},
      {Json{{"key", "steam>steam"}, {"target", -1}}, "Поле «target» должно быть целым числом"},
      {Json{{"key", "steam>steam"}, {"target", 2.5}}, "Поле «target» должно быть целым числом"},
      {Json{{"key", "steam>steam"}, {"target", "x"}}, "Поле «target» должно быть целым числом"},
  };
  for (const char* path : {"/api/verify_top", "/api/verify_resume"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path) + " " + c.body.dump());
      auto [status, reply] = w.post(path, c.body);
      EXPECT_EQ(status, 400);
      EXPECT_EQ(reply["error"].get<std::string>().rfind(c.error, 0), 0u) << reply;
    }
  }
  Verification v = w.app.state.verify();
  EXPECT_EQ(v.seq, 0);
  EXPECT_FALSE(v.running);
}

TEST(VerifyRoutes, TheStopRouteAndTheStatusRecord) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  const double later = clock.now() + 100;
  w.app.state.update_verify([later](Verification& v) { v.cooldown_until = later; });
  auto [status, reply] = w.post("/api/verify_stop", Json::object());
  EXPECT_EQ(status, 200);
  EXPECT_EQ(reply, (Json{{"ok", true}}));
  Json verify = w.call("GET", "/api/status").second["verify"];
  EXPECT_EQ(verify["user_stop"], true);
  EXPECT_EQ(verify["seq"], 1);
  EXPECT_EQ(verify["cooldown_until"], 0.0);
  EXPECT_EQ(verify["eta"], 0);
  EXPECT_EQ(verify["wait_note"], nullptr);
  EXPECT_FALSE(verify.contains("owner"));
  for (const char* k : {"running", "checked", "good", "target", "error", "key", "full", "total", "stopped", "pruned"})
    EXPECT_TRUE(verify.contains(k)) << k;
  // The next start forgets a stop that belonged to no run.
  w.scan("steam", "steam", 2);
  EXPECT_EQ(w.post("/api/verify_top", Json{{"key", "steam>steam"}, {"target", 1}}).first, 200);
  ASSERT_TRUE(test::tasks_done(w.app));
  Verification v = w.app.state.verify();
  EXPECT_FALSE(v.user_stop);
  EXPECT_FALSE(v.stopped);
  EXPECT_EQ(v.good, 1);
}

// --- the Steam check ---

Json spec_of(VerifyWorld& w, const std::string& buy, const std::string& sell) {
  auto result = w.scan(buy, sell, 3, Json{{"mix", true}});
  return test::whole(result)["results"][0]["spec"];
}

// With `norm` every input moves to that position of its own float range
// (clamped); the reply counts what it received, the progress shows the
// requests, an own price is kept and not fetched.
TEST(SteamCheck, MovesTheInputsAndCountsWhatItReceived) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  Json spec = spec_of(w, "steam", "steam");
  spec[0]["price"] = 1.25;
  w.age_caches(clock);
  auto [status, reply] =
      w.post("/api/steam_check", Json{{"spec", spec}, {"buy", "steam"}, {"sell", "steam"}, {"norm", 1.5}});
  ASSERT_EQ(status, 200) << reply;
  EXPECT_EQ(reply["at_norm"], 1.5);
  auto moved = inputs_from_spec(w.db(), reply["spec"]);
  for (const ContractInput& in : moved) EXPECT_DOUBLE_EQ(in.flt, in.skin->max_float());
  EXPECT_EQ(reply["spec"].size(), spec.size());
  EXPECT_EQ(reply["spec"][0]["price"], 1.25);
  EXPECT_EQ(reply["spec"][0]["count"], spec[0]["count"]);

  const auto books = input_names(moved, true);
  const auto outcomes = history_names(w.db(), moved);
  EXPECT_EQ(reply["checked_inputs"], books.size());
  EXPECT_EQ(reply["checked_outputs"], outcomes.size());
  EXPECT_EQ(w.order_book_requests().size(), books.size());
  EXPECT_EQ(w.history_requests().size(), outcomes.size());
  EXPECT_EQ(reply["no_ladder"], Json::array());
  EXPECT_EQ(reply["error"], nullptr);
  EXPECT_EQ(reply["checked_float"], 0);
  EXPECT_EQ(reply["checked_market"], 0);
  EXPECT_TRUE(reply["profit"].is_number());
  EXPECT_TRUE(reply.contains("contract_key"));
  Json steam = w.call("GET", "/api/status").second["steam"];
  EXPECT_EQ(steam["running"], false);
  EXPECT_EQ(steam["total"], books.size() + outcomes.size());
  EXPECT_EQ(steam["done"], steam["total"]);
  EXPECT_EQ(steam["error"], nullptr);
  // The own-priced input keeps its price.
  long long own = 0;
  for (const Json& in : reply["inputs"]) own += in["source"] == "своя";
  EXPECT_EQ(own, spec[0]["count"]);
}

// A failed order book ends the order books, the outcomes are still asked
// for, the contract is still evaluated, and the problem is in `error` of
// the reply and of the progress; a name without a Steam item id has no ladder.
TEST(SteamCheck, AFailureIsRecordedAndTheRestStillEvaluated) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  Json spec = spec_of(w, "steam", "steam");
  w.age_caches(clock);
  auto inputs = inputs_from_spec(w.db(), spec);
  const auto books = input_names(inputs, true);
  const auto outcomes = history_names(w.db(), inputs);
  ASSERT_GE(books.size(), 2u);
  // The Steam name-id map without the first input.
  Json ids = parse_json(http_get(w.sim()->base_url("nameids") + "/data/CS2/item_names.json"));
  ids.erase(books[0]);
  std::filesystem::create_directories(w.data());
  write_file_atomic(w.data() / "steam_nameids.json", dump_compact(ids));

  w.sim().fault("steam", "status:404,path:itemorders");
  auto failed = w.post("/api/steam_check", Json{{"spec", spec}, {"sell", "steam"}}).second;
  EXPECT_EQ(failed["error"], "Steam ответил ошибкой 404");
  EXPECT_EQ(failed["no_ladder"], Json::array({books[0]}));
  EXPECT_EQ(failed["checked_inputs"], 0);
  EXPECT_EQ(failed["checked_outputs"], outcomes.size());
  EXPECT_EQ(w.order_book_requests().size(), 1u);  // the rest were not asked for
  EXPECT_TRUE(failed["profit"].is_number());
  Json steam = w.call("GET", "/api/status").second["steam"];
  EXPECT_EQ(steam["error"], "Steam ответил ошибкой 404");
  EXPECT_EQ(steam["done"], 1 + outcomes.size());  // the name without an id, then every outcome

  w.sim()->reset();
  auto partial = w.post("/api/steam_check", Json{{"spec", spec}}).second;
  EXPECT_EQ(partial["no_ladder"], Json::array({books[0]}));
  EXPECT_EQ(partial["checked_inputs"], books.size() - 1);
  EXPECT_EQ(partial["checked_outputs"], 0);  // sold on Market.CSGO: no histories
  EXPECT_EQ(partial["error"], nullptr);
  EXPECT_EQ(w.call("GET", "/api/status").second["steam"]["error"], nullptr);
}

// A contract the game would not accept is answered with its message and the
// counts; Market.CSGO float lists come with a market key.
TEST(SteamCheck, AnInvalidContractAndMarketFloatLists) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  Json spec = spec_of(w, "market", "market");
  Json nine = spec;
  nine[0]["count"] = nine[0]["count"].get<long long>() - 1;
  auto [status, invalid] = w.post("/api/steam_check", Json{{"spec", nine}});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(invalid["error_contract"].get<std::string>().rfind("Нужно ровно 10 скинов", 0), 0u) << invalid;
  for (const char* k : {"checked_inputs", "checked_outputs", "no_ladder", "error"}) EXPECT_TRUE(invalid.contains(k));
  EXPECT_FALSE(invalid.contains("profit"));

  w.book().set_market_key("demo");
  auto lists = w.post("/api/steam_check", Json{{"spec", spec}, {"buy", "market"}}).second;
  const auto names = input_names(inputs_from_spec(w.db(), spec), true);
  EXPECT_EQ(lists["checked_market"], names.size());
  EXPECT_GT(w.sim().count("market_api"), 0);
  EXPECT_EQ(lists["checked_inputs"], 0);  // bought on Market.CSGO: no order books
  EXPECT_EQ(lists["error"], nullptr);
}

// Only one check at a time: of checks started in the same instant, one
// runs and every other is refused.
TEST(SteamCheck, OneCheckAtATime) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  Json spec = spec_of(w, "steam", "steam");
  w.age_caches(clock);
  w.sim().fault("steam", "delay:0.3,path:itemorders,times:1");
  std::atomic<int> ok{0}, busy{0}, go{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      auto [status, reply] = w.post("/api/steam_check", Json{{"spec", spec}});
      if (status == 200) ++ok;
      if (status == 409 && reply["error"] == "Проверка Steam уже идёт") ++busy;
    });
  }
  go = 1;
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(busy.load(), 5);
  EXPECT_EQ(w.app.state.steam().running, false);
  // The next one runs.
  EXPECT_EQ(w.post("/api/steam_check", Json{{"spec", spec}}).first, 200);
}

}  // namespace
}  // namespace orv::server
