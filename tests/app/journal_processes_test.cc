// The real program and its due-notice runs (`orvane --notify`) on one data
// folder at the same time, against the simulator: nothing either of them
// writes to the journal is lost, and a due entry is announced once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <random>
#include <set>
#include <thread>

#include "core/journal/journal.h"
#include "core/notify/systemd_units.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "support/messaging.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

const std::string kToken(sim::kSimBotToken);

class JournalProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    messaging.messenger().write_to_bot(kToken, 501, "Ann");
    settings({{"tg_token", kToken}, {"tg_chat_id", 501}, {"notify_windows", false}, {"lang", "ru"}});
    // The task scheduler: a systemctl that agrees to everything, unit files
    // in the sandbox.
    auto systemctl = box.write("bin/systemctl", "#!/bin/sh\nexit 0\n");
    ::chmod(systemctl.c_str(), 0755);
    env = messaging.sim->env();
    env["ORVN_DATA_DIR"] = box.data().string();
    env["PORT"] = "0";
    env["LANG"] = "ru_RU.UTF-8";
    env["XDG_CONFIG_HOME"] = (box.root() / "config").string();
    env["XDG_DATA_HOME"] = (box.root() / "share").string();
    env["PATH"] = (box.root() / "bin").string() + ":" + std::getenv("PATH");
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (box.root() / "no-bus").string();
  }
  void settings(const Json& s) { box.write("data/settings.json", s.dump()); }

  int start_program() {
    program = std::make_unique<test::Child>(test::program_path(),
                                            std::vector<std::string>{"--headless", "--no-browser"}, env);
    int port = program->ready_port(30).value_or(0);
    EXPECT_TRUE(test::wait_for(
        [&] {
          auto r = test::raw_get(port, "/api/status");
          return r.status == 200 && parse_json(r.body)["loading"]["ready"] == true;
        },
        60));
    return port;
  }
  std::unique_ptr<test::Child> notice_run() {
    return std::make_unique<test::Child>(test::program_path(), std::vector<std::string>{"--notify"}, env);
  }
  // How many notices named the entry's unique input.
  int notices_of(const std::string& input) {
    int n = 0;
    for (const auto& d : messaging.delivered())
      if (d.text.find("× " + input + "\n") != std::string::npos) ++n;
    return n;
  }
  static Json contract(const std::string& input) {
    return {{"buy", "market"},
            {"sell", "market"},
            {"cost", 1.0},
            {"ev", 2.0},
            {"profit", 1.0},
            {"spec", {{{"name", input}, {"variant", "normal"}, {"float", 0.2}, {"count", 10}}}},
            {"outputs", Json::array()}};
  }

  test::Messaging messaging;
  test::Sandbox box;
  std::map<std::string, std::string> env;
  std::unique_ptr<test::Child> program;
};

TEST_F(JournalProcesses, TheProgramAndDueNoticeRunsChangingTheJournalAtOnceLoseNothing) {
  int port = start_program();
  ASSERT_GT(port, 0);
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::map<std::string, std::pair<std::string, double>> made;  // id -> input, sold price

  // Traders adding entries that are due at once and pricing them, while
  // due-notice runs keep marking them announced.
  std::vector<std::thread> traders;
  for (int t = 0; t < 3; ++t)
    traders.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        std::string input = "Skin-" + std::to_string(t) + "-" + std::to_string(i);
        Json body = {{"contract", contract(input)}, {"unlock_at", orv::clock().now() - 1}};
        auto added = test::raw_post(port, "/api/journal/add", body.dump());
        if (added.status != 200) {
          ADD_FAILURE() << added.body;
          return;
        }
        std::string id = parse_json(added.body)["entry"]["id"];
        double price = t * 1000 + i + 0.5;
        auto updated =
            test::raw_post(port, "/api/journal/update", Json{{"id", id}, {"sold_price", price}}.dump());
        EXPECT_EQ(updated.status, 200) << updated.body;
        std::lock_guard<std::mutex> g(mu);
        made[id] = {input, price};
      }
    });
  std::thread runs([&] {
    while (!stop) {
      auto a = notice_run(), b = notice_run();
      EXPECT_EQ(a->wait(60), 0) << a->rest_of_output(1);
      EXPECT_EQ(b->wait(60), 0) << b->rest_of_output(1);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(4));
  stop = true;
  for (auto& t : traders) t.join();
  runs.join();
  auto last = notice_run();
  ASSERT_EQ(last->wait(60), 0);

  Json list = journal::Journal().all_entries();
  ASSERT_GT(made.size(), 20u) << "too few changes to mean anything";
  EXPECT_EQ(list.size(), made.size());
  for (const Json& e : list) {
    std::string id = e["id"];
    ASSERT_TRUE(made.count(id)) << id;
    EXPECT_EQ(e["sold_price"], made[id].second) << id;
    EXPECT_EQ(e["notified"], true) << id;
    EXPECT_EQ(notices_of(made[id].first), 1) << made[id].first;
  }
}

TEST_F(JournalProcesses, ADueEntryIsAnnouncedOnceWhenTheProgramAndDueNoticeRunsRace) {
  journal::Journal journal;
  const int entries = 12;
  Json past = orv::clock().now() - 60;
  for (int i = 0; i < entries; ++i) journal.add(contract("Due-" + std::to_string(i)), Json(), &past);
  // Every delivery takes a while, so one run takes seconds and the others
  // come while it is at work: one before the program starts, the program's
  // own at the end of its start-up, three more right after.
  messaging.sim->set_fault("telegram", sim::parse_fault_spec("delay:0.3"));

  auto early = notice_run();
  int port = start_program();
  ASSERT_GT(port, 0);
  std::vector<std::unique_ptr<test::Child>> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(notice_run());
  EXPECT_EQ(early->wait(60), 0);
  for (auto& r : runs) EXPECT_EQ(r->wait(60), 0);
  ASSERT_TRUE(test::wait_for([&] { return journal.due_unnotified().empty(); }, 60));
  EXPECT_TRUE(test::wait_for([&] { return messaging.delivered().size() >= entries; }, 10));
  EXPECT_EQ(messaging.delivered().size(), static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) EXPECT_EQ(notices_of("Due-" + std::to_string(i)), 1) << i;
}

// kill -9 of due-notice runs at random moments and of the program itself
// while both change the journal: the file is whole after every kill, every
// change the program acknowledged is in it, no entry is torn, and once the
// killing stops every due entry is announced.
TEST_F(JournalProcesses, KilledProgramAndDueNoticeRunsLoseNoAcknowledgedChange) {
  std::atomic<int> port{start_program()};
  ASSERT_GT(port.load(), 0);
  std::atomic<bool> stop{false};
  std::mutex mu;
  // id -> the sold prices the file may hold: the acknowledged one, or one
  // whose answer a kill cut off.
  std::map<std::string, std::set<double>> made;
  std::map<std::string, std::string> input_of;
  auto post = [&](const std::string& path, const Json& body) {
    try {
      return test::raw_post(port.load(), path, body.dump());
    } catch (const std::exception&) {
      return test::RawReply{};  // the program is down
    }
  };
  std::vector<std::thread> traders;
  for (int t = 0; t < 2; ++t)
    traders.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        std::string input = "Kill-" + std::to_string(t) + "-" + std::to_string(i);
        auto added = post("/api/journal/add",
                          Json{{"contract", contract(input)}, {"unlock_at", orv::clock().now() - 1}});
        if (added.status != 200) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
        std::string id = parse_json(added.body)["entry"]["id"];
        {
          std::lock_guard<std::mutex> g(mu);
          made[id] = {-1};  // -1: no sold price
          input_of[id] = input;
        }
        const double price = t * 100000 + i + 0.5;
        auto updated = post("/api/journal/update", Json{{"id", id}, {"sold_price", price}});
        std::lock_guard<std::mutex> g(mu);
        if (updated.status == 200)
          made[id] = {price};
        else
          made[id].insert(price);
      }
    });

  std::mt19937 rng(99);
  std::uniform_int_distribution<int> delay_ms(0, 120);
  int kills = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool program_killed = false;
  while (std::chrono::steady_clock::now() < until) {
    auto run = notice_run();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    run->signal(SIGKILL);
    run->wait(10);
    ++kills;
    // Once, half-way: the program too, in the middle of the traders' writes.
    if (!program_killed && std::chrono::steady_clock::now() > until - std::chrono::milliseconds(1500)) {
      program->signal(SIGKILL);
      program->wait(10);
      program_killed = true;
      port = start_program();
      ASSERT_GT(port.load(), 0);
    }
    auto bytes = read_file(box.data() / "journal.json");
    if (bytes) {
      auto list = try_parse_json(*bytes);
      ASSERT_TRUE(list && list->is_array()) << "a torn journal after kill " << kills;
    }
  }
  stop = true;
  for (auto& t : traders) t.join();
  auto last = notice_run();
  ASSERT_EQ(last->wait(60), 0) << last->rest_of_output(1);

  Json list = journal::Journal().all_entries();
  ASSERT_GT(made.size(), 20u) << "too few changes to mean anything";
  std::set<std::string> seen;
  for (const Json& e : list) {
    for (const char* k : {"id", "created", "unlock_at", "notified", "buy", "sell", "cost", "ev", "profit",
                          "spec", "outputs", "result", "sold_price", "status"})
      ASSERT_TRUE(e.contains(k)) << "a torn entry: " << e.dump();
    std::string id = e["id"];
    EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
    EXPECT_EQ(e["notified"], true) << id;
    if (!made.count(id)) continue;  // added as the program was killed: its answer never came
    const double sold = e["sold_price"].is_null() ? -1 : e["sold_price"].get<double>();
    EXPECT_TRUE(made[id].count(sold)) << id << " sold at " << sold;
  }
  for (const auto& [id, prices] : made) EXPECT_TRUE(seen.count(id)) << "lost: " << id << " " << input_of[id];
  RecordProperty("notice_runs_killed", kills);
  RecordProperty("entries", static_cast<int>(made.size()));
}

// The timers are the user's, shared by every data folder: the program's
// start on folder A gives A's entry in the hold its timer and removes A's
// leftover, and leaves folder B's timers and the user's own as they are.
TEST_F(JournalProcesses, AStartReconcilesItsOwnFoldersTimersAndLeavesEveryOtherTimer) {
  journal::Journal journal;
  Json later = orv::clock().now() + 3 * 86400.0;
  std::string held = journal.add(contract("Held"), Json(), &later)["id"];
  auto units = box.root() / "config" / "systemd" / "user";
  std::filesystem::create_directories(units / "timers.target.wants");
  auto put = [&](const std::string& id, const std::string& folder) {
    notify::NoticeUnits u = notify::notice_units(id, 1.9e9, test::program_path(), {{"ORVN_DATA_DIR", folder}});
    box.write("config/systemd/user/" + u.service_name, u.service);
    box.write("config/systemd/user/" + u.timer_name, u.timer);
    std::filesystem::create_symlink("../" + u.timer_name, units / "timers.target.wants" / u.timer_name);
  };
  put("00000000a1", box.data().string());                // A's entry deleted while its timer stayed
  put("00000000b1", (box.root() / "B" / "data").string());  // folder B's, in B's hold
  box.write("config/systemd/user/backup.timer", "[Timer]\nOnCalendar=daily\n");  // the user's own
  box.write("config/systemd/user/backup.service", "[Service]\nExecStart=/usr/bin/true\n");

  int port = start_program();
  ASSERT_GT(port, 0);
  EXPECT_TRUE(test::wait_for(
      [&] {
        return std::filesystem::exists(units / notify::timer_unit_name(held)) &&
               !std::filesystem::exists(units / notify::timer_unit_name("00000000a1"));
      },
      30))
      << "the hold's timer made and A's leftover removed";
  EXPECT_FALSE(std::filesystem::exists(units / notify::service_unit_name("00000000a1")));
  EXPECT_FALSE(std::filesystem::is_symlink(units / "timers.target.wants" / notify::timer_unit_name("00000000a1")));
  EXPECT_NE(box.read("config/systemd/user/" + notify::service_unit_name(held)).find(box.data().string()),
            std::string::npos);
  for (const std::string& kept : {notify::timer_unit_name("00000000b1"), notify::service_unit_name("00000000b1"),
                                  "timers.target.wants/" + notify::timer_unit_name("00000000b1"),
                                  std::string("backup.timer"), std::string("backup.service")})
    EXPECT_TRUE(std::filesystem::exists(units / kept)) << kept << " is not folder A's";
}

// `orvane --notify` alone: its own settings (or none), its rate, its language.
TEST_F(JournalProcesses, TheDueNoticeRunReadsItsOwnSettingsRateAndLanguage) {
  journal::Journal journal;
  Json past = orv::clock().now() - 60;
  box.write("data/fx.json", R"({"rate": 50.0, "date": "2025-03-01", "time": 1740787200.0})");
  struct Case {
    Json settings;
    std::string line;
  } cases[] = {
      {{{"tg_token", kToken},
        {"tg_chat_id", 501},
        {"notify_windows", false},
        {"currency", "RUB"},
        {"fx_manual", 90}},
       "Вложено: 90 ₽"},
      {{{"tg_token", kToken}, {"tg_chat_id", 501}, {"notify_windows", false}, {"currency", "RUB"}},
       "Вложено: 50 ₽"},
      {{{"tg_token", kToken}, {"tg_chat_id", 501}, {"notify_windows", false}, {"lang", "en"}},
       "Invested: $1.00"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    settings(c.settings);
    journal.add(contract("Rate"), Json(), &past);
    auto run = notice_run();
    ASSERT_EQ(run->wait(60), 0) << run->rest_of_output(1);
    auto got = messaging.delivered();
    ASSERT_EQ(got.size(), seen + 1) << c.settings;
    EXPECT_NE(got.back().text.find(c.line + "\n"), std::string::npos) << got.back().text;
    seen = got.size();
  }

  // Damaged settings: every channel at its default, the file left alone; the
  // toast has no desktop to show on and says so in the entry's note.
  box.write("data/settings.json", "{not json");
  std::string id = journal.add(contract("Damaged"), Json(), &past)["id"];
  auto run = notice_run();
  ASSERT_EQ(run->wait(60), 0);
  Json entry = *journal.get(id);
  EXPECT_EQ(entry["notified"], true);
  EXPECT_EQ(
      entry["note"].get<std::string>().rfind("Рабочий стол: этот рабочий стол не показывает уведомления", 0), 0u)
      << entry;
  EXPECT_EQ(box.read("data/settings.json"), "{not json");

  // A run that fails leaves its trace in notify.log.
  journal.add(contract("Failing"), Json(), &past);
  std::filesystem::remove(box.data() / "journal.json.notice.lock");
  std::filesystem::create_directories(box.data() / "journal.json.notice.lock");
  auto failing = notice_run();
  EXPECT_EQ(failing->wait(60), 1);
  EXPECT_NE(box.read("data/notify.log").find("Traceback (due notices): "), std::string::npos)
      << box.read("data/notify.log");
}

}  // namespace
}  // namespace orv
