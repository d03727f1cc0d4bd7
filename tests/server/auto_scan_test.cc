// The auto-scan: which rows it announces, the notice it sends, and whole
// runs against the simulated market in clock time.
#include "core/autoscan/auto_scan.h"

#include <gtest/gtest.h>

#include "core/data/settings.h"
#include "core/favorites/contract_key.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "core/util/tasks.h"
#include "server/scan_routes.h"
#include "server/startup.h"
#include "sim/faults.h"
#include "sim/messenger.h"
#include "support/stored_scans.h"
#include "support/verify_world.h"
#include "support/wait.h"

namespace orv::server {
namespace {

Json row(double roi, double profit, const std::string& name, Json extra = Json::object()) {
  Json r = {{"roi", roi}, {"profit", profit}, {"cost", 10.0}, {"ev", 10.0 + profit}, {"buy", "market"},
            {"sell", "market"}, {"spec", {{{"name", name}, {"variant", "normal"}, {"float", 0.2}, {"count", 10}}}}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

std::string dollars(std::optional<double> x) { return x ? "$" + format_number(*x) : "—"; }

TEST(AutoScan, TheRowsItAnnounces) {
  Json result = {{"results", Json::array({
      row(0.05, 0.5, "low roi"),
      row(0.30, 3.0, "good"),
      row(0.50, -1.0, "no profit"),
      row(0.40, 4.0, "too slow", {{"too_slow", true}}),
      row(0.20, 2.0, "unverified"),
      row(0.60, 6.0, "verified", {{"verified", true}}),
      row(0.35, 3.5, "seen before", {{"verified", true}}),
      row(0.60, 6.0, "verified too", {{"verified", true}}),
  })}};
  Json seen = Json::array({contract_key(result["results"][6])});
  auto names = [](const std::vector<Json>& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["spec"][0]["name"]);
    return out;
  };
  // By roi, ties in their order; an absent profit or roi counts as 0.
  EXPECT_EQ(names(new_good_rows(result, 0.1, false, seen)),
            (std::vector<std::string>{"verified", "verified too", "good", "unverified"}));
  EXPECT_EQ(names(new_good_rows(result, 0.1, true, seen)), (std::vector<std::string>{"verified", "verified too"}));
  EXPECT_EQ(names(new_good_rows(result, 0.55, false, Json())), (std::vector<std::string>{"verified", "verified too"}));
  EXPECT_TRUE(new_good_rows(Json::object(), 0.1, false, seen).empty());
}

TEST(AutoScan, SevenNewContractsShowFiveAndSayHowManyMore) {
  std::vector<Json> rows;
  for (int i = 0; i < 7; ++i) rows.push_back(row(0.125 + i * 0.1, 1.25 + i, "Skin " + std::to_string(i)));
  AutoNotice n = auto_notice(rows, "order>steam", dollars);
  EXPECT_EQ(n.title, "🔎 Новые выгодные контракты: 7");
  auto parts = split(n.text, "\n\n");
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(parts[0], "+12% ($1.25) · 10× Skin 0\n   вложить $10.0 → в среднем $11.25");  // 12.5 rounds to the even 12
  EXPECT_TRUE(parts[4].starts_with("+52% ($5.25) · 10× Skin 4\n")) << parts[4];
  EXPECT_TRUE(parts[4].ends_with("\n…и ещё 2")) << parts[4];
  EXPECT_EQ(parts[5], "Открой Orvane → сценарий «Заявки в Steam → Steam».");
  AutoNotice one = auto_notice({row(1.0, 10, "A")}, "unknown>key", dollars);
  EXPECT_EQ(one.title, "🔎 Новые выгодные контракты: 1");
  EXPECT_EQ(one.text, "+100% ($10.0) · 10× A\n   вложить $10.0 → в среднем $20.0\n\nОткрой Orvane → сценарий «unknown>key».");
}

// --- whole runs against the simulated market, in clock time ---

using test::VerifyWorld;

const std::string kToken(sim::kSimBotToken);
constexpr long long kChat = 501;

// A world whose user gets notices from their own bot, in Russian.
struct AutoWorld {
  explicit AutoWorld(const std::string& key) : w(&clock) {
    w.sim()->messenger().write_to_bot(kToken, kChat, "Ann");
    Settings& s = settings();
    s.update([&](SettingsValues& v) {
      v.tg_token = kToken;
      v.tg_chat_id = kChat;
      v.notify_windows = false;
      v.lang = "ru";
      v.auto_key = key;
    });
  }
  Settings& settings() { return *w.book().settings; }
  std::vector<sim::Messenger::Delivered> notices() { return w.sim()->messenger().delivered(); }
  Json seen() { return settings().value("auto_seen"); }

  test::FastClock clock{VerifyWorld::kStart};
  VerifyWorld w;
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A scenario that does not trade on Steam: the user's last parameters
// reused, no live request, every good row announced once in one notice of at
// most five entries, every announced key remembered, and the end of the run
// saved.
TEST(AutoScanRun, AMarketScenarioIsScannedWithTheLastParametersAndAnnouncedOnce) {
  AutoWorld a("market>market");
  a.settings().update([](SettingsValues& v) { v.auto_min_roi = 0; });  // stored as 0, it acts as 0.1
  a.w.scan("market", "market", 40, Json{{"mix", false}});
  const int steam_before = a.w.sim().count("steam");

  auto_run(a.w.app);
  AutoRun run = a.w.app.auto_state.get();
  auto result = a.w.app.state.scan_result("market>market");
  EXPECT_FALSE(run.running);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.stage, std::nullopt);
  EXPECT_EQ(run.last_run, a.clock.now());
  EXPECT_EQ(a.settings().auto_last(), a.clock.now());
  EXPECT_EQ(Settings::load()->auto_last(), a.clock.now());  // saved
  EXPECT_EQ(test::whole(result)["params"]["limit"], 40);
  EXPECT_EQ(test::whole(result)["params"]["mix"], false);
  EXPECT_EQ(a.w.sim().count("steam"), steam_before);

  std::vector<Json> good = new_good_rows(*result, 0.1, false, Json::array());
  ASSERT_GT(good.size(), AUTO_NOTICE_ROWS);
  EXPECT_EQ(run.last_found, static_cast<long long>(good.size()));
  auto sent = a.notices();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].chat_id, kChat);
  const std::string& text = sent[0].text;
  EXPECT_TRUE(text.starts_with("🔎 Новые выгодные контракты: " + std::to_string(good.size()) + "\n\n")) << text;
  EXPECT_EQ(occurrences(text, "вложить"), AUTO_NOTICE_ROWS);
  EXPECT_NE(text.find("…и ещё " + std::to_string(good.size() - AUTO_NOTICE_ROWS)), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("Открой Orvane → сценарий «Market.CSGO → Market.CSGO».")) << text;
  Json keys = Json::array();
  for (const Json& r : good) keys.push_back(contract_key(r));
  EXPECT_EQ(a.seen(), keys);

  // The same market a while later: nothing new, nothing sent.
  a.clock.advance(7 * 3600);
  auto_run(a.w.app);
  EXPECT_EQ(a.w.app.auto_state.get().last_found, 0);
  EXPECT_EQ(a.notices().size(), 1u);
  EXPECT_EQ(a.settings().auto_last(), a.clock.now());
}

// A run that fails keeps its message for the page, announces nothing and
// still counts: the next one comes a whole interval later.
TEST(AutoScanRun, AFailedRunKeepsItsMessageAndStillCounts) {
  AutoWorld a("market>market");
  auto db = a.w.app.db.get();
  a.w.app.db.set(nullptr);  // the scan finds no catalogue
  auto_run(a.w.app);
  AutoRun run = a.w.app.auto_state.get();
  EXPECT_FALSE(run.running);
  EXPECT_EQ(run.error, "Данные ещё загружаются");
  EXPECT_EQ(run.stage, std::nullopt);
  EXPECT_EQ(run.last_run, a.clock.now());
  EXPECT_EQ(Settings::load()->auto_last(), a.clock.now());
  EXPECT_TRUE(a.notices().empty());
  EXPECT_FALSE(a.w.app.state.scan().running);

  // The next run starts clean.
  a.w.app.db.set(db);
  a.clock.advance(7 * 3600);
  auto_run(a.w.app);
  EXPECT_EQ(a.w.app.auto_state.get().error, std::nullopt);
}

// A scenario that buys on Steam is verified first (target 20, the default
// budget) and only verified rows are announced.
TEST(AutoScanRun, AScenarioOnSteamAnnouncesOnlyVerifiedRows) {
  AutoWorld a("steam>market");
  a.w.scan("steam", "market", 30);
  a.w.age_caches(a.clock);
  auto_run(a.w.app);

  Verification v = a.w.app.state.verify();
  EXPECT_EQ(v.key, "steam>market");
  EXPECT_EQ(v.target, 20);
  EXPECT_FALSE(v.running);
  EXPECT_GT(v.checked, 0);
  EXPECT_GT(a.w.order_book_requests().size(), 0u);
  AutoRun run = a.w.app.auto_state.get();
  EXPECT_EQ(run.error, std::nullopt);
  auto result = a.w.app.state.scan_result("steam>market");
  std::vector<Json> verified = new_good_rows(*result, 0.1, true, Json::array());
  std::vector<Json> unverified = new_good_rows(*result, 0.1, false, Json::array());
  ASSERT_GT(verified.size(), 0u);
  ASSERT_GT(unverified.size(), verified.size());  // rows beyond the verified ones would have counted
  EXPECT_EQ(run.last_found, static_cast<long long>(verified.size()));
  ASSERT_EQ(a.notices().size(), 1u);
  EXPECT_EQ(a.seen().size(), verified.size());
  for (const Json& k : a.seen()) {
    bool found = false;
    for (const Json& r : verified) found = found || contract_key(r) == k;
    EXPECT_TRUE(found) << k;
  }
}

// Steam refusing every request: the verification fails or cools down, the
// run goes on with the rows as they stand, and no unverified row of a Steam
// scenario is announced; the run itself did not fail.
TEST(AutoScanRun, AVerificationThatSteamRefusesLeavesNothingUnverifiedAnnounced) {
  AutoWorld a("steam>market");
  a.w.scan("steam", "market", 30);
  a.w.age_caches(a.clock);
  a.w.sim()->set_fault("steam", sim::parse_fault_spec("status:429"));
  auto_run(a.w.app);
  Verification v = a.w.app.state.verify();
  AutoRun run = a.w.app.auto_state.get();
  // The run's own verification has ended, with an error. When that error
  // started a cooldown, the fast clock may already have passed its end: the
  // resume then owns the record, running, with the error cleared.
  EXPECT_TRUE(v.error.has_value() || v.running) << v.to_json().dump();
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.last_found, 0);
  EXPECT_TRUE(a.notices().empty());
  EXPECT_TRUE(a.seen().empty());
  EXPECT_EQ(a.settings().auto_last(), run.last_run);
  // A resume waiting for its cooldown ends with the stop.
  a.w.post("/api/verify_stop", Json::object());
  EXPECT_TRUE(test::wait_for([&] { return a.w.app.tasks.running() == 0 && background().running() == 0; }, 30));
}

// A scan or a verification already running: the run ends at once without
// scanning, and still counts as a run (the next comes a whole interval later).
TEST(AutoScanRun, ABusyProgramEndsTheRunAtOnceAndItStillCounts) {
  for (bool scanning : {true, false}) {
    SCOPED_TRACE(scanning ? "a scan runs" : "a verification runs");
    AutoWorld a("market>market");
    if (scanning)
      ASSERT_TRUE(begin_scan(a.w.app));
    else
      a.w.app.state.update_verify([](Verification& v) { v.running = true; });
    auto_run(a.w.app);
    AutoRun run = a.w.app.auto_state.get();
    EXPECT_FALSE(run.running);
    EXPECT_EQ(run.stage, std::nullopt);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(run.last_found, std::nullopt);
    EXPECT_EQ(a.settings().auto_last(), a.clock.now());
    EXPECT_EQ(a.w.app.state.scan_result("market>market"), nullptr);
    EXPECT_TRUE(a.notices().empty());
    EXPECT_FALSE(auto_due(a.w.app, a.clock.now() + 5 * 3600));
  }
}

// The announced keys keep only the last 500, the oldest dropped first; a
// channel that fails still leaves the contracts announced.
TEST(AutoScanRun, TheAnnouncedKeysKeepTheLast500EvenWhenNoChannelDelivers) {
  AutoWorld a("market>market");
  a.w.sim()->messenger().block_chat(kToken, kChat);
  std::vector<std::string> old;
  for (int i = 0; i < 498; ++i) old.push_back("old " + std::to_string(i));
  a.settings().update([&](SettingsValues& v) { v.auto_seen = old; });
  auto_run(a.w.app);
  const long long found = a.w.app.auto_state.get().last_found.value_or(0);
  ASSERT_GT(found, 2);
  Json seen = a.seen();
  ASSERT_EQ(seen.size(), AUTO_SEEN_MAX);
  EXPECT_EQ(seen[0], "old " + std::to_string(found - 2));
  EXPECT_EQ(seen[497 - found + 2], "old 497");
  EXPECT_TRUE(a.notices().empty());
  EXPECT_EQ(a.w.app.auto_state.get().error, std::nullopt);
}

// The timer: due after the interval, with auto-scan on, not while a run is
// going; the loop's pass runs it and the end of the run spaces the next.
TEST(AutoScanRun, TheTimerIsDueOnceTheIntervalHasPassed) {
  struct Case {
    bool on;
    double hours;
    double ago;
    bool due;
  };
  const Case cases[] = {
      {true, 6, 7 * 3600, true}, {true, 6, 5 * 3600, false}, {false, 6, 7 * 3600, false},
      {true, 1, 3600, true},     {true, 0, 6 * 3600, true},  {true, 0, 5.9 * 3600, false},  // 0 acts as 6
  };
  AutoWorld a("market>market");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hours) + " h, " + std::to_string(c.ago) + " s ago");
    a.settings().update([&](SettingsValues& v) {
      v.auto_on = c.on;
      v.auto_hours = c.hours;
      v.auto_last = a.clock.now() - c.ago;
    });
    EXPECT_EQ(auto_due(a.w.app, a.clock.now()), c.due);
  }
  a.settings().update([&](SettingsValues& v) {
    v.auto_on = true;
    v.auto_hours = 6;
    v.auto_last = a.clock.now() - 7 * 3600;
  });
  auto_pass(a.w.app);
  EXPECT_EQ(a.w.app.auto_state.get().last_run, a.clock.now());
  EXPECT_EQ(a.settings().auto_last(), a.clock.now());
  EXPECT_FALSE(auto_due(a.w.app, a.clock.now() + 60));
  a.w.app.auto_state.update([](AutoRun& r) { r.running = true; });
  EXPECT_FALSE(auto_due(a.w.app, a.clock.now() + 7 * 3600));
}

// The route: a run on a thread of its own also with auto-scan off, refused
// while anything runs; the status shows the settings and the run.
TEST(AutoScanRun, TheRouteStartsARunAndRefusesWhileAnythingRuns) {
  AutoWorld a("market>market");
  a.settings().update([&](SettingsValues& v) { v.auto_on = false; });
  auto [status, body] = a.w.post("/api/auto_now", Json::object());
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, (Json{{"ok", true}}));
  ASSERT_TRUE(test::wait_for([&] { return a.w.app.tasks.running() == 0 && background().running() == 0; }, 30));
  Json shown = a.w.call("GET", "/api/status").second["auto"];
  EXPECT_EQ(shown["on"], false);
  EXPECT_EQ(shown["key"], "market>market");
  EXPECT_EQ(shown["hours"], 6);
  EXPECT_EQ(shown["min_roi"], 0.1);
  EXPECT_EQ(shown["last"], a.clock.now());
  EXPECT_EQ(shown["running"], false);
  EXPECT_EQ(shown["last_run"], a.clock.now());
  EXPECT_GT(shown["last_found"].get<long long>(), 0);
  EXPECT_EQ(shown["error"], nullptr);
  EXPECT_EQ(shown["stage"], nullptr);
  EXPECT_EQ(a.notices().size(), 1u);

  const std::string busy = "Сейчас уже идёт поиск или проверка. Подожди, пока закончится.";
  ASSERT_TRUE(claim_auto_run(a.w.app, true));  // a run already claimed
  EXPECT_EQ(a.w.post("/api/auto_now", Json::object()), (std::pair<int, Json>{409, Json{{"error", busy}}}));
  a.w.app.auto_state.update([](AutoRun& r) { r.running = false; });
  ASSERT_TRUE(begin_scan(a.w.app));
  EXPECT_EQ(a.w.post("/api/auto_now", Json::object()), (std::pair<int, Json>{409, Json{{"error", busy}}}));
  EXPECT_FALSE(a.w.app.auto_state.get().running);
}

}  // namespace
}  // namespace orv::server
