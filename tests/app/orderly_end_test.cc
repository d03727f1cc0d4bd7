// The end of the real program (build/orvane): Ctrl+C in headless mode and
// the end of --notify stop every background task, wait for them and return
// from main with no thread of the program left, also when the program is
// closed in the middle of a download, a Steam pause or a scan, and then
// within 2 s. The window mode's end is in tests/window.
//
// ORVN_END_TEST_PROGRAM names another build of the program to time (the
// thread checks then fail if it writes no thread lists).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "core/util/json.h"
#include "sim/faults.h"
#include "sim/simulator.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/thread_report.h"
#include "support/wait.h"

namespace orv {
namespace {

std::string program_under_test() {
  const char* other = std::getenv("ORVN_END_TEST_PROGRAM");
  return other && *other ? other : test::program_path();
}

// The program's whole output after its end: the exit code 0 and no thread
// alive at the end that was not there when main began.
void expect_ended_with_no_thread_left(test::Child& program, const std::string& output) {
  auto report = test::read_thread_report(output);
  EXPECT_TRUE(report.has_start && report.has_end) << output;
  EXPECT_EQ(report.new_at_end(), std::set<std::string>{})
      << "threads at the start:\n" << test::listed(report.start) << "at the end:\n" << test::listed(report.end);
  EXPECT_EQ(program.wait(0), 0) << output;
}

class OrderlyEnd : public ::testing::Test {
 public:
  std::unique_ptr<sim::Simulator> sim = sim::start_simulator();
  test::Sandbox box;
  std::filesystem::path data = box.data();
  std::unique_ptr<test::Child> program;
  int port = 0;
  std::string early;  // the output before the ready line

  void start() {
    auto env = sim->env();
    env["ORVN_DATA_DIR"] = data.string();
    env["PORT"] = "0";
    env["LANG"] = "ru_RU.UTF-8";
    env["ORVN_TEST_THREADS"] = "1";
    program = std::make_unique<test::Child>(program_under_test(), std::vector<std::string>{"--headless", "--no-browser"},
                                            env);
    // The lines before the ready line hold the threads at the start.
    std::smatch m;
    while (auto line = program->read_line(20)) {
      if (std::regex_search(*line, m, std::regex(R"(^Готово: http://127\.0\.0\.1:(\d+) )"))) {
        port = std::stoi(m[1]);
        break;
      }
      early += *line + "\n";
    }
    ASSERT_GT(port, 0) << early;
  }
  Json status() { return parse_json(test::raw_get(port, "/api/status").body); }
  void wait_ready() {
    ASSERT_TRUE(test::wait_for([&] { return status()["loading"]["ready"] == true; }, 60)) << status().dump();
  }
  // Ctrl+C; the seconds until the process has ended (the output read on).
  double interrupt(std::string& output) {
    auto t0 = std::chrono::steady_clock::now();
    program->signal(SIGINT);
    auto code = program->wait(30);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(code) << "the program did not end within 30 s of Ctrl+C";
    output = early + program->rest_of_output(1);
    return took;
  }
  // The best market>market row's spec, from a finished scan.
  Json scanned_spec() {
    EXPECT_EQ(test::raw_post(port, "/api/scan", R"({"buy": "market", "sell": "market"})").status, 200);
    EXPECT_TRUE(test::wait_for([&] { return status()["scan"]["running"] == false; }, 120));
    Json result = parse_json(test::raw_get(port, "/api/scan_result?key=market%3Emarket").body);
    if (result["results"].empty()) return Json();
    return result["results"][0]["spec"];
  }
};

TEST_F(OrderlyEnd, CtrlCAfterAScanAndRequestsEndsWithNoThreadLeft) {
  start();
  wait_ready();
  ASSERT_FALSE(scanned_spec().is_null());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(test::raw_get(port, "/api/status").status, 200);
  // A kept-alive connection open at the end, with a request under way on it.
  int idle = test::raw_open(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  std::string output;
  double took = interrupt(output);
  test::raw_close(idle);
  EXPECT_LT(took, 2.0);
  expect_ended_with_no_thread_left(*program, output);
}

// Closing in the middle of the waits that last longest: each ends within 2 s.
TEST_F(OrderlyEnd, CtrlCDuringADownloadASteamPauseOrAScanEndsWithinTwoSeconds) {
  struct Case {
    const char* name;
    // Brings the program to the wait; false when it could not.
    std::function<bool(OrderlyEnd&)> reach;
  } cases[] = {
      {"the skins dataset downloading (the service sends nothing for a minute)",
       [](OrderlyEnd& t) {
         t.sim->set_fault("skins", sim::parse_fault_spec("delay:60"));
         t.start();
         return test::wait_for([&] { return t.sim->hits("skins") > 0; }, 30);
       }},
      {"a Steam check in Steam's pause after a 429",
       [](OrderlyEnd& t) {
         t.start();
         t.wait_ready();
         Json spec = t.scanned_spec();
         if (spec.is_null()) return false;
         t.sim->set_fault("steam", sim::parse_fault_spec("status:429"));
         std::string body = Json{{"spec", spec}, {"buy", "steam"}, {"sell", "steam"}}.dump();
         // Left open: the reply never comes before the end.
         test::raw_open(t.port, "POST /api/steam_check HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(t.port) +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
         if (!test::wait_for([&] { return t.sim->hits("steam") > 0; }, 30)) return false;
         // The 429 is answered; the check now waits out Steam's minute.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         return t.sim->hits("steam") == 1;
       }},
      {"a scan of every mix",
       [](OrderlyEnd& t) {
         t.start();
         t.wait_ready();
         auto r = test::raw_post(t.port, "/api/scan", R"({"buy": "best", "sell": "best", "mix": true, "mix_max": 5, "all_variants": true, "limit": 3000, "min_volume": 0, "min_out_volume": 0})");
         if (r.status != 200) return false;
         return test::wait_for([&] { return t.status()["scan"]["running"] == true; }, 10);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->reset();
    data = box.root() / ("data" + std::to_string(++n));
    early.clear();
    port = 0;
    ASSERT_TRUE(c.reach(*this));
    std::string output;
    double took = interrupt(output);
    RecordProperty(std::string("end_seconds: ") + c.name, std::to_string(took));
    std::printf("[ end ] %s: %.3f s\n", c.name, took);
    EXPECT_LT(took, 2.0);
    expect_ended_with_no_thread_left(*program, output);
    program.reset();
  }
}

TEST(OrderlyEndNotify, TheDueNoticeRunEndsWithNoThreadLeft) {
  test::Sandbox box;
  auto program = std::make_unique<test::Child>(
      program_under_test(), std::vector<std::string>{"--notify"},
      std::map<std::string, std::string>{{"ORVN_DATA_DIR", box.data().string()}, {"ORVN_TEST_THREADS", "1"}});
  ASSERT_TRUE(program->wait(30));
  expect_ended_with_no_thread_left(*program, program->rest_of_output(1));
}

}  // namespace
}  // namespace orv
