// The real program (build/orvane --headless) on an empty data folder against
// the market simulator: what a newcomer's first start does, with the outside
// services working and failing.
#include <gtest/gtest.h>

#include "core/util/json.h"
#include "sim/faults.h"
#include "sim/simulator.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

class ProgramAgainstSimulator : public ::testing::Test {
 protected:
  std::unique_ptr<sim::Simulator> sim = sim::start_simulator();
  test::Sandbox box;

  // Starts the program and returns its port.
  int start() {
    auto env = sim->env();
    env["ORVN_DATA_DIR"] = box.data().string();
    env["PORT"] = "0";
    env["LANG"] = "ru_RU.UTF-8";
    program = std::make_unique<test::Child>(test::program_path(), std::vector<std::string>{"--headless", "--no-browser"}, env);
    return program->ready_port().value_or(0);
  }
  Json status(int port) { return parse_json(test::raw_get(port, "/api/status").body); }
  bool settled(int port) {
    auto r = test::raw_get(port, "/api/status");
    if (r.status != 200) return false;
    Json s = parse_json(r.body);
    return s["loading"]["ready"] == true || !s["loading"]["error"].is_null();
  }

  std::unique_ptr<test::Child> program;
};

TEST_F(ProgramAgainstSimulator, AFirstStartLoadsEverythingAndAScanFindsProfitableContracts) {
  int port = start();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(test::wait_for([&] { return settled(port); }, 60));
  Json s = status(port);
  ASSERT_EQ(s["loading"]["ready"], true) << s.dump();
  EXPECT_EQ(s["loading"]["warnings"], Json::array());
  EXPECT_EQ(s["skins"], 1144);
  EXPECT_EQ(s["collections"], 77);
  EXPECT_GT(s["market_items"].get<long long>(), 10000);
  EXPECT_GT(s["steam_items"].get<long long>(), 10000);
  EXPECT_GT(s["fx"]["rate"].get<double>(), 10.0);
  EXPECT_GE(sim->hits("market"), 1);
  EXPECT_GE(sim->hits("cbr"), 1);

  ASSERT_EQ(test::raw_post(port, "/api/scan", R"({"buy": "market", "sell": "market"})").status, 200);
  ASSERT_TRUE(test::wait_for([&] { return status(port)["scan"]["running"] == false; }, 120));
  Json result = parse_json(test::raw_get(port, "/api/scan_result?key=market%3Emarket").body);
  ASSERT_GT(result["results"].size(), 0u) << status(port)["scan"].dump();
  for (const Json& row : result["results"]) EXPECT_GT(row["profit"].get<double>(), 0.0);
  // The best result evaluated again through the editor's route gives the same numbers.
  Json best = result["results"][0];
  auto again = test::raw_post(port, "/api/evaluate", Json{{"spec", best["spec"]}, {"buy", "market"}, {"sell", "market"}, {"min_out_volume", 5}}.dump());
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_DOUBLE_EQ(parse_json(again.body)["profit"].get<double>(), best["profit"].get<double>());
}

TEST_F(ProgramAgainstSimulator, AFailingPriceListIsAWarningAndTheProgramBecomesReady) {
  sim->set_fault("market", sim::parse_fault_spec("status:500"));
  int port = start();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(test::wait_for([&] { return settled(port); }, 60));
  Json s = status(port);
  EXPECT_EQ(s["loading"]["ready"], true);
  ASSERT_EQ(s["loading"]["warnings"].size(), 1u) << s.dump();
  EXPECT_EQ(s["loading"]["warnings"][0].get<std::string>().rfind("Цены Market.CSGO не обновились: ", 0), 0u);
  EXPECT_EQ(s["market_items"], 0);
  EXPECT_GT(s["steam_items"].get<long long>(), 0);
}

TEST_F(ProgramAgainstSimulator, AFailingDatasetWithoutACacheIsTheFatalLoadingMessage) {
  sim->set_fault("skins", sim::parse_fault_spec("status:503"));
  int port = start();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(test::wait_for([&] { return settled(port); }, 60));
  Json s = status(port);
  EXPECT_EQ(s["loading"]["ready"], false);
  std::string error = s["loading"]["error"];
  EXPECT_EQ(error.rfind("Не удалось загрузить данные: ", 0), 0u) << error;
  EXPECT_NE(error.find(". Проверь интернет и перезапусти."), std::string::npos);
  auto gated = test::raw_get(port, "/api/skins?q=ak");
  EXPECT_EQ(gated.status, 503);
  EXPECT_EQ(parse_json(gated.body)["error"], error);
}

}  // namespace
}  // namespace orv
