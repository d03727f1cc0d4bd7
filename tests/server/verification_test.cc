// The verification of a scenario's results against the simulated market,
// in clock time: its budget, its stops, the rate-limit cooldown and resume,
// runs that outlive a start's wait, pruning, and the requests it spends.
#include "core/verify/verification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "core/data/rarity.h"
#include "core/favorites/saved_scans.h"
#include "core/net/http_client.h"
#include "core/util/strings.h"
#include "core/util/fs.h"
#include "core/prices/price_book.h"
#include "core/util/tasks.h"
#include "core/verify/live_checks.h"
#include "server/result_views.h"
#include "server/scan_routes.h"
#include "core/calc/spec_rows.h"
#include "support/stored_scans.h"
#include "support/verify_world.h"
#include "support/wait.h"

namespace orv::server {
namespace {

using test::saved_scan;
using test::tasks_done;
using test::VerifyWorld;

const std::string kKey = "steam>steam";

Json rows_of(const std::shared_ptr<const StoredScan>& r) { return test::whole(r)["results"]; }

long long replaced(const Json& rows) {
  long long n = 0;
  for (const Json& row : rows) n += row.contains("_rev");
  return n;
}

bool idle(App& app) { return !app.state.verify().running; }

// The names of market-name requests of the simulator's log after a time.
std::set<std::string> names_after(VerifyWorld& w, double after) {
  std::map<long long, std::string> by_id;
  for (const auto& [name, id] : *w.book().nameids()) by_id[id] = name;
  std::set<std::string> out;
  for (const auto& r : w.sim().requests("steam")) {
    if (r.time <= after) continue;
    auto at = r.query.find("item_nameid=");
    if (at != std::string::npos) out.insert(by_id[std::stoll(r.query.substr(at + 12))]);
    const std::string prefix = "/market/listings/730/";
    if (r.path.rfind(prefix, 0) == 0) out.insert(url_decode(r.path.substr(prefix.size())));
  }
  return out;
}

// --- the budget of a run ---

// A limited run ends at its target, after 60 checks or after 360 s, before
// its next row; a full run goes through every row. Every replaced row
// carries its revision and the verification's fields.
TEST(Verification, ARunEndsWhereItsBudgetSays) {
  struct Case {
    const char* what;
    long long target;
    long long rows;
    bool aged;          // the caches too old to be reused: every row fetches
    bool unprofitable;  // fees that leave no row with a profit
  };
  const Case cases[] = {
      {"target reached", 10, 40, false, false},
      {"60 checks", 10, 80, false, true},
      {"360 s", 1000, 80, true, false},
      {"full run", 0, 12, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FastClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    auto before = w.scan("steam", "steam", c.rows);
    // Made once: each call builds the whole result anew.
    const Json before_rows = rows_of(before);
    ASSERT_EQ(before_rows.size(), static_cast<size_t>(c.rows));
    if (c.aged) w.age_caches(clock);
    if (c.unprofitable) w.book().set_fees({0.95, 0.95});
    const double start = clock.now();
    run_verification(w.app, kKey, c.target);

    Verification v = w.app.state.verify();
    auto after = w.app.state.scan_result(kKey);
    const Json& rows = rows_of(after);
    EXPECT_FALSE(v.running);
    EXPECT_EQ(v.eta, 0);
    EXPECT_FALSE(v.stopped);
    EXPECT_EQ(v.error, std::nullopt);
    EXPECT_EQ(v.total, c.rows);
    EXPECT_EQ(v.target, c.target);
    EXPECT_EQ(v.full, c.target == 0);
    // Every counted row was replaced once, from the top.
    EXPECT_EQ(replaced(rows), v.checked);
    EXPECT_EQ(test::whole(after)["rev"], v.checked);
    for (long long i = 0; i < v.checked; ++i) {
      const Json& row = rows[i];
      EXPECT_EQ(row["_rev"], i + 1);
      EXPECT_EQ(row["spec"], before_rows[i]["spec"]);
      EXPECT_EQ(row["before_profit"], before_rows[i]["profit"]);
      EXPECT_EQ(row["before_cost"], before_rows[i]["cost"]);
      EXPECT_EQ(row["verified"], true);
    }
    for (size_t i = v.checked; i < rows.size(); ++i) EXPECT_EQ(rows[i], before_rows[i]) << i;
    // The saved file holds what memory holds.
    EXPECT_EQ(saved_scan(kKey), test::whole(after));

    if (std::string(c.what) == "target reached") {
      EXPECT_EQ(v.good, 10);
      EXPECT_GT(rows[v.checked - 1]["profit"].get<double>(), 0);  // ended right at the tenth
    } else if (std::string(c.what) == "60 checks") {
      EXPECT_EQ(v.checked, 60);
      EXPECT_EQ(v.good, 0);
      EXPECT_GT(v.pruned, 0);  // not even the optimistic history prices pay
      EXPECT_EQ(w.order_book_requests().size() + w.history_requests().size(), 0u);
    } else if (std::string(c.what) == "360 s") {
      EXPECT_LT(v.checked, 60);
      EXPECT_LT(v.good, c.target);
      EXPECT_GT(clock.now() - start, VERIFY_TIME_LIMIT);
      // What was fetched after 360 s belongs to the row that was under way.
      auto late = names_after(w, start + VERIFY_TIME_LIMIT);
      Needs last = needs_for(w.db(), w.book(), rows_of(before)[v.checked - 1]);
      std::set<std::string> allowed(last.order_books.begin(), last.order_books.end());
      allowed.insert(last.histories.begin(), last.histories.end());
      for (const std::string& name : late) EXPECT_TRUE(allowed.count(name)) << name;
    } else {
      EXPECT_EQ(v.checked, c.rows);
      EXPECT_EQ(test::whole(after)["verify_incomplete"], false);
      EXPECT_EQ(test::whole(after)["verify_target"], 0);
    }
  }
}

// The verification's fields reach the light table form and the partial reply.
TEST(Verification, VerifiedRowsReachTheTableFormAndThePartialReply) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.scan("steam", "steam", 8);
  run_verification(w.app, kKey, 3);
  auto result = w.app.state.scan_result(kKey);
  Json partial = scan_table_view(scan_result_reply(result.get(), std::string("1")));
  ASSERT_EQ(partial["changed"].size(), 2u);
  EXPECT_EQ(partial["rev"], 3);
  for (const Json& pair : partial["changed"]) {
    const Json& row = pair[1];
    for (const char* k : {"verified", "verified_partial", "before_profit", "before_cost", "_rev", "profit"})
      EXPECT_TRUE(row.contains(k)) << k;
    EXPECT_FALSE(row.contains("segments"));
  }
  EXPECT_EQ(partial["changed"][0][0], 1);
}

// --- pruning ---

// In history sell mode, a row whose optimistic evaluation has no profit is
// settled without a request; exactly 0 is no profit.
TEST(Verification, ARowWithoutOptimisticProfitIsPrunedExactlyAtZero) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  auto scanned = w.scan("steam", "steam", 5, Json{{"mix", false}});
  Json spec = rows_of(scanned)[0]["spec"];
  ASSERT_EQ(spec.size(), 1u);
  ASSERT_EQ(spec[0]["count"], 10);
  EvalOptions o;
  o.buy = Source::steam;
  o.sell = Source::steam;
  o.min_out_volume = 5;
  o.sell_mode = SellMode::hist_opt;
  const double ev = evaluate(w.db(), w.book().view(), inputs_from_spec(w.db(), spec), o).ev;
  // Own prices of nine copies and a tenth that cost exactly the optimistic
  // value (an exact difference: the nine cost about nine tenths of it).
  const double p = ev / 10;
  double nine = 0;
  for (int i = 0; i < 9; ++i) nine += p;
  const double tenth = ev - nine;
  ASSERT_EQ(nine + tenth, ev);
  // The nearest tenths that make the sum a hair below and above it.
  double less = tenth, more = tenth;
  while (nine + less >= ev) less = std::nextafter(less, 0.0);
  while (nine + more <= ev) more = std::nextafter(more, 1e9);

  Json result = test::whole(scanned);
  Json rows = Json::array();
  for (double last : {tenth, less, more}) {
    Json row = rows_of(scanned)[0];
    Json one = spec[0];
    one["count"] = 9;
    one["price"] = p;
    Json two = spec[0];
    two["count"] = 1;
    two["price"] = last;
    row["spec"] = Json::array({one, two});
    rows.push_back(row);
  }
  result["results"] = rows;
  w.app.state.put_scan_result(kKey, StoredScan::pack(result));
  run_verification(w.app, kKey, 0);

  const Json& out = rows_of(w.app.state.scan_result(kKey));
  EXPECT_EQ(out[0]["pruned"], true);
  EXPECT_EQ(out[0]["profit"], 0.0);
  EXPECT_EQ(out[0]["verified"], true);
  EXPECT_FALSE(out[1].contains("pruned"));  // a hair of profit is worth a look
  EXPECT_EQ(out[2]["pruned"], true);
  Verification v = w.app.state.verify();
  EXPECT_EQ(v.pruned, 2);
  EXPECT_EQ(v.checked, 3);
}

// --- stopping ---

// Inside a pacing wait, a stop ends the run within a second. The user's
// stop of a full run marks the result as no longer waiting for the rest; a
// new scan's stop does not.
TEST(Verification, AStopInsideAPacingWaitEndsTheRunWithinASecond) {
  for (bool by_user : {true, false}) {
    SCOPED_TRACE(by_user ? "stop route" : "new scan");
    test::HoldingClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    w.scan("steam", "steam", 6);
    w.age_caches(clock);
    clock.hold_when([&] { return !w.order_book_requests().empty(); });
    start_verification(w.app, kKey, 0);
    ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
    EXPECT_EQ(saved_scan(kKey)["verify_incomplete"], true);  // saved at the start of a full run
    const long long seq = w.app.state.verify().seq;
    const double stop_at = clock.now();
    if (by_user) {
      EXPECT_EQ(w.post("/api/verify_stop", Json::object()).first, 200);
    } else {
      ASSERT_TRUE(begin_scan(w.app));
    }
    clock.release();
    ASSERT_TRUE(test::wait_for([&] { return idle(w.app); }));
    ASSERT_TRUE(tasks_done(w.app));

    Verification v = w.app.state.verify();
    EXPECT_LE(clock.now() - stop_at, 1.0);
    EXPECT_EQ(v.seq, seq + 1);
    EXPECT_TRUE(v.stopped);
    EXPECT_FALSE(v.user_stop);
    EXPECT_EQ(w.order_book_requests().size(), 1u);
    EXPECT_EQ(w.book().steam_wait_note(), std::nullopt);
    EXPECT_EQ(test::whole(w.app.state.scan_result(kKey))["verify_incomplete"], !by_user);
    EXPECT_EQ(saved_scan(kKey)["verify_incomplete"], !by_user);
  }
}

// /api/verify_resume leaves a running run of the same key alone; /api/verify_top
// starts it again from the top, counting the rows verified so far without
// replacing them again.
TEST(Verification, ResumeLeavesARunAloneAndAStartBeginsFromTheTop) {
  test::HoldingClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.scan("steam", "steam", 9);
  w.age_caches(clock);
  clock.hold_when([&] { return w.app.state.verify().checked >= 3; });
  start_verification(w.app, kKey, 0);
  ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
  const long long seq = w.app.state.verify().seq;

  auto resumed = w.post("/api/verify_resume", Json{{"key", kKey}, {"target", 0}});
  EXPECT_EQ(resumed.first, 200);
  EXPECT_EQ(resumed.second, (Json{{"ok", true}}));
  EXPECT_EQ(w.app.state.verify().seq, seq);
  EXPECT_TRUE(w.app.state.verify().running);

  clock.release();
  EXPECT_EQ(w.post("/api/verify_top", Json{{"key", kKey}}).first, 200);
  ASSERT_TRUE(test::wait_for([&] {
    auto r = w.app.state.scan_result(kKey);
    return idle(w.app) && test::whole(r)["verify_incomplete"] == false;
  }));
  ASSERT_TRUE(tasks_done(w.app));
  Verification v = w.app.state.verify();
  EXPECT_EQ(v.seq, seq + 2);  // the start's stop and its own
  EXPECT_EQ(v.checked, 9);
  auto r = w.app.state.scan_result(kKey);
  EXPECT_EQ(test::whole(r)["rev"], 9);  // each row replaced once
  std::vector<std::string> books = w.order_book_requests();
  EXPECT_EQ(std::set<std::string>(books.begin(), books.end()).size(), books.size());
}

// --- rate limits ---

// A Steam rate limit ends the run with its message and a cooldown of 300 s
// (the wait note shows while Steam's own pauses run); then the run starts
// again under the same sequence number, counting the rows verified so far.
// A stop during the cooldown cancels the restart.
TEST(Verification, ARateLimitCoolsDownAndResumesUnderTheSameSequenceNumber) {
  for (bool stop_in_cooldown : {false, true}) {
    SCOPED_TRACE(stop_in_cooldown ? "stopped in the cooldown" : "resumed");
    test::HoldingClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    w.scan("steam", "steam", 8);
    w.age_caches(clock);
    clock.hold_when([&] { return w.app.state.verify().checked >= 3; });
    start_verification(w.app, kKey, 0);
    ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
    const long long seq = w.app.state.verify().seq;
    // Saved after three rows: a closed program keeps them.
    EXPECT_GE(replaced(saved_scan(kKey)["results"]), 3);

    w.sim().fault("steam", "status:429,path:itemorders,times:4");
    clock.hold_when([&] { return w.book().steam_wait_note().has_value(); });
    ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
    EXPECT_EQ(w.call("GET", "/api/status").second["verify"]["wait_note"],
              "Steam попросил подождать, продолжу через 1 мин");

    clock.hold_when([&] { return w.app.state.verify().cooldown_until > 0; });
    ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0 && idle(w.app); }));
    Verification cooling = w.app.state.verify();
    EXPECT_NE(cooling.error.value_or("").find("ограничил"), std::string::npos) << cooling.error.value_or("");
    EXPECT_NEAR(cooling.cooldown_until - clock.now(), RESUME_AFTER, 1.0);
    EXPECT_EQ(cooling.seq, seq);
    EXPECT_GE(cooling.checked, 3);
    const long long checked = cooling.checked;
    EXPECT_EQ(w.book().steam_wait_note(), std::nullopt);
    const size_t books_before = w.order_book_requests().size();

    if (stop_in_cooldown) w.post("/api/verify_stop", Json::object());
    clock.release();
    ASSERT_TRUE(tasks_done(w.app));
    Verification v = w.app.state.verify();
    EXPECT_FALSE(v.running);
    EXPECT_EQ(v.cooldown_until, 0);
    if (stop_in_cooldown) {
      EXPECT_EQ(v.seq, seq + 1);
      EXPECT_EQ(v.checked, checked);
      EXPECT_EQ(w.order_book_requests().size(), books_before);
      continue;
    }
    EXPECT_EQ(v.seq, seq);
    EXPECT_EQ(v.error, std::nullopt);
    EXPECT_EQ(v.checked, 8);
    auto r = w.app.state.scan_result(kKey);
    EXPECT_EQ(test::whole(r)["verify_incomplete"], false);
    EXPECT_EQ(test::whole(r)["rev"], 8);  // the rows before the pause were not done again
    // Only the limited name was asked again (four refusals, then its answer).
    std::map<std::string, int> asked;
    for (const std::string& id : w.order_book_requests()) ++asked[id];
    int repeated = 0;
    for (const auto& [id, n] : asked) {
      if (n == 1) continue;
      ++repeated;
      EXPECT_EQ(n, 5) << id;
    }
    EXPECT_EQ(repeated, 1);
  }
}

// --- runs that outlive a start's wait ---

// A run kept alive past the 10 s wait by a slow answer ends later on its
// own: it leaves the newer run's running, estimate and user stop alone, and
// its late save does not land over a newer scan of the scenario.
TEST(Verification, ARunThatOutlivesTheWaitLeavesTheNewerRunAndScanAlone) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.scan("steam", "steam", 6);
  w.age_caches(clock);
  auto slow_books = [&](int n, double seconds = 0.4) {
    w.sim().fault("steam", "delay:" + std::to_string(seconds) + ",path:itemorders,times:" + std::to_string(n));
  };

  // 1. The newer run's record while the older one ends.
  slow_books(2);
  start_verification(w.app, kKey, 0);
  ASSERT_TRUE(test::wait_for([&] { return w.sim().count("steam", "itemorders") == 1; }));
  start_verification(w.app, kKey, 0);  // the older run still waits for its answer
  ASSERT_TRUE(w.app.state.verify().running);
  ASSERT_TRUE(test::wait_for([&] { return w.sim().count("steam", "itemorders") == 2; }));  // the newer one asks
  const long long newer_seq = w.app.state.verify().seq;
  ASSERT_TRUE(test::wait_for([&] { return w.app.tasks.running() == 1; }));  // the older one has ended
  Verification during = w.app.state.verify();
  EXPECT_TRUE(during.running);
  EXPECT_GT(during.eta, 0);
  EXPECT_EQ(during.seq, newer_seq);
  ASSERT_TRUE(tasks_done(w.app));

  // 2. The newer run's user stop, pressed while the older one still runs.
  w.scan("steam", "steam", 6);
  w.age_caches(clock);
  slow_books(1);
  w.sim().sim().clear_log();
  start_verification(w.app, kKey, 0);
  ASSERT_TRUE(test::wait_for([&] { return w.sim().count("steam", "itemorders") == 1; }));
  start_verification(w.app, kKey, 0);
  w.post("/api/verify_stop", Json::object());
  ASSERT_TRUE(tasks_done(w.app));
  EXPECT_TRUE(w.app.state.verify().stopped);
  EXPECT_FALSE(w.app.state.verify().user_stop);
  // The newer run saw its user's stop: the full run is not left waiting.
  EXPECT_EQ(test::whole(w.app.state.scan_result(kKey))["verify_incomplete"], false);

  // 3. A newer scan's result and file while the older run ends.
  w.age_caches(clock);
  slow_books(1, 1.0);
  w.sim().sim().clear_log();
  start_verification(w.app, kKey, 0);
  ASSERT_TRUE(test::wait_for([&] { return w.sim().count("steam", "itemorders") == 1; }));
  auto newer_scan = w.scan("steam", "steam", 4);  // stops the run through the sequence number
  ASSERT_TRUE(tasks_done(w.app));
  EXPECT_EQ(w.app.state.scan_result(kKey), newer_scan);
  Json file = saved_scan(kKey);
  EXPECT_EQ(file["saved_at"], test::whole(newer_scan)["saved_at"]);
  EXPECT_EQ(file["results"].size(), 4u);
  EXPECT_FALSE(file.contains("verify_incomplete"));
}

// --- what a run asks for ---

// The top 30 rows of a Steam scan: one order-book request per distinct input
// name and one history request per distinct outcome name that is not cached,
// none for cached ones; the estimate at the start is within 20 % of the
// paced time the run takes.
TEST(Verification, ARunAsksForEachUncachedNameOnceAndItsEstimateHolds) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  auto scanned = w.scan("steam", "steam", 30);
  const Json& rows = rows_of(scanned);
  w.age_caches(clock);
  // The first row's names answered a moment ago: cached.
  Needs first = needs_for(w.db(), w.book(), rows[0]);
  for (const std::string& h : first.order_books) w.book().fetch_depth(h);
  for (const std::string& h : first.histories) w.book().fetch_sales(h);
  w.sim().sim().clear_log();

  std::set<std::string> books, histories;
  for (const Json& row : rows) {
    Needs n = needs_for(w.db(), w.book(), row);
    books.insert(n.order_books.begin(), n.order_books.end());
    histories.insert(n.histories.begin(), n.histories.end());
  }
  for (const std::string& h : first.order_books) books.erase(h);
  for (const std::string& h : first.histories) histories.erase(h);

  const long long eta = verify_eta(w.db(), w.book(), rows, 0);
  const double start = clock.now();
  run_verification(w.app, kKey, 0);
  const double took = clock.now() - start;
  ASSERT_EQ(w.app.state.verify().pruned, 0);  // every row fetched what it needs

  std::vector<std::string> asked_books = w.order_book_requests(), asked_histories = w.history_requests();
  EXPECT_EQ(asked_books.size(), books.size());
  EXPECT_EQ(std::set<std::string>(asked_books.begin(), asked_books.end()).size(), asked_books.size());
  EXPECT_EQ(asked_histories.size(), histories.size());
  std::set<std::string> history_paths;
  for (const std::string& h : histories) history_paths.insert("/market/listings/730/" + url_encode(h, "/"));
  EXPECT_EQ(std::set<std::string>(asked_histories.begin(), asked_histories.end()), history_paths);
  EXPECT_NEAR(static_cast<double>(eta), took, 0.2 * took);
  RecordProperty("eta", static_cast<int>(eta));
  RecordProperty("took", static_cast<int>(took));
  RecordProperty("order_books", static_cast<int>(asked_books.size()));
  RecordProperty("histories", static_cast<int>(asked_histories.size()));
}

// --- failures ---

// A failed Steam request ends the run with its message, keeps every row
// verified so far in memory and in the file, and schedules nothing.
TEST(Verification, AFailureEndsTheRunAndKeepsTheVerifiedRows) {
  test::HoldingClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.scan("steam", "steam", 8);
  w.age_caches(clock);
  clock.hold_when([&] { return w.app.state.verify().checked >= 2; });
  start_verification(w.app, kKey, 0);
  ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
  w.sim().fault("steam", "status:404");
  clock.release();
  ASSERT_TRUE(tasks_done(w.app));
  Verification v = w.app.state.verify();
  EXPECT_EQ(v.error, "Steam ответил ошибкой 404");
  EXPECT_EQ(v.cooldown_until, 0);
  EXPECT_FALSE(v.running);
  EXPECT_FALSE(v.stopped);
  auto r = w.app.state.scan_result(kKey);
  EXPECT_GE(replaced(test::whole(r)["results"]), 2);
  EXPECT_EQ(replaced(test::whole(r)["results"]), v.checked);
  EXPECT_EQ(test::whole(r)["verify_incomplete"], true);
  EXPECT_EQ(saved_scan(kKey), test::whole(r));
}

// A row whose input has no Steam item id is verified partially; a
// buy-order row whose input has no sales is too slow and not good.
TEST(Verification, MissingItemIdsAndOrdersWithoutSalesAreMarked) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  auto steam = w.scan("steam", "steam", 12);
  auto order = w.scan("order", "steam", 3);
  w.age_caches(clock);
  // The Steam name-id map without the first steam row's first input.
  auto inputs = inputs_from_spec(w.db(), rows_of(steam)[0]["spec"]);
  const std::string unknown = input_name(inputs[0]);
  Json ids = parse_json(http_get(w.sim()->base_url("nameids") + "/data/CS2/item_names.json"));
  ids.erase(unknown);
  std::filesystem::create_directories(w.data());
  write_file_atomic(w.data() / "steam_nameids.json", dump_compact(ids));
  // The first order row's input sells nowhere.
  const std::string order_input = input_name(inputs_from_spec(w.db(), rows_of(order)[0]["spec"])[0]);
  w.sim().fault("steam", "shape:no_history,path:" + url_encode(order_input, "/"));

  run_verification(w.app, "steam>steam", 0);
  const Json& s = rows_of(w.app.state.scan_result("steam>steam"));
  for (size_t i = 0; i < s.size(); ++i) {
    auto names = input_names(inputs_from_spec(w.db(), s[i]["spec"]), false);
    const bool without_id = std::find(names.begin(), names.end(), unknown) != names.end();
    EXPECT_EQ(s[i]["verified"], !without_id) << i;
    EXPECT_EQ(s[i]["verified_partial"], without_id) << i;
  }
  EXPECT_EQ(s[0]["verified_partial"], true);

  run_verification(w.app, "order>steam", 0);
  const Json& o = rows_of(w.app.state.scan_result("order>steam"));
  EXPECT_EQ(o[0]["too_slow"], true);
  bool fit_without_days = false;
  for (const Json& in : o[0]["inputs"])
    if (in["name"] == order_input) fit_without_days = in["fit"].is_object() && !in["fit"].contains("days");
  EXPECT_TRUE(fit_without_days);
  Verification v = w.app.state.verify();
  long long good = 0;
  for (const Json& row : o) good += row["profit"].get<double>() > 0 && !row.contains("too_slow");
  EXPECT_EQ(v.good, good);
  // Counted the same when a later run finds them verified.
  run_verification(w.app, "order>steam", 0);
  EXPECT_EQ(w.app.state.verify().good, good);
}

// CSFloat premiums of names whose safe window is narrower than the band; a
// CSFloat failure shows in `error` and the run goes on.
TEST(Verification, PremiumsComeFromCSFloatAndItsFailureDoesNotEndTheRun) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "CSFloat fails" : "CSFloat answers");
    test::FastClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    w.scan("steam", "steam", 4);
    w.book().set_csfloat_key("demo");
    if (failing) w.sim().fault("csfloat", "status:500");
    run_verification(w.app, kKey, 0);
    Verification v = w.app.state.verify();
    EXPECT_EQ(v.checked, 4);
    EXPECT_GT(w.sim().count("csfloat"), 0);
    const Json& rows = rows_of(w.app.state.scan_result(kKey));
    bool premium = false;
    for (const Json& row : rows) premium = premium || row["premium_used"] == true;
    EXPECT_EQ(premium, !failing);
    if (failing) {
      EXPECT_TRUE(v.error.has_value());
    } else {
      EXPECT_EQ(v.error, std::nullopt);
    }
  }
}

// Every CSFloat listing request of a full market>market verification asks
// within the wear band of the name it names, lowest bound first: mixes of
// skins with other float ranges put an input far from the contract's
// average, where the safe window lies in another band.
TEST(Verification, EveryListingRequestLiesInsideItsNamesWearBand) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  w.scan("market", "market", 40);
  w.book().set_csfloat_key("demo");
  run_verification(w.app, "market>market", 0);
  auto query_value = [](const std::string& query, const std::string& key) -> std::optional<std::string> {
    for (const std::string& part : split(query, "&"))
      if (part.rfind(key + "=", 0) == 0) return url_decode(part.substr(key.size() + 1));
    return std::nullopt;
  };
  int asked = 0, narrowed = 0;
  for (const auto& r : w.sim().requests("csfloat")) {
    auto name = query_value(r.query, "market_hash_name");
    if (!name) continue;
    SCOPED_TRACE(*name + " " + r.query);
    const WearBand* band = nullptr;
    for (const WearBand& b : WEARS)
      if (contains(*name, "(" + std::string(b.name) + ")")) band = &b;
    ASSERT_NE(band, nullptr);
    // A request without bounds asks for the whole name (the premium's base).
    auto min_text = query_value(r.query, "min_float"), max_text = query_value(r.query, "max_float");
    if (!min_text && !max_text) continue;
    double lo = min_text ? std::stod(*min_text) : band->lower, hi = max_text ? std::stod(*max_text) : band->upper;
    ++asked;
    narrowed += lo > band->lower + 1e-6 || hi < band->upper - 1e-6;
    EXPECT_LE(lo, hi);
    EXPECT_GE(lo, band->lower - 1e-6);
    EXPECT_LE(hi, band->upper + 1e-6);
  }
  EXPECT_GT(asked, 0);
  EXPECT_GT(narrowed, 0);
}

// Outcome names: none for Covert inputs, the StatTrak outcomes of StatTrak
// inputs, every collection of a mix.
TEST(Verification, HistoryNamesFollowTheContract) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  const SkinDB& db = w.db();
  auto pick = [&](int rarity, size_t nth) -> const Skin* {
    size_t seen = 0;
    for (const Collection& c : db.collections())
      for (const Skin* s : db.by_coll_rarity(c.index, rarity))
        if (!db.outputs(c.index, rarity, Variant::Normal).empty() && s->stattrak() && seen++ == nth) return s;
    return nullptr;
  };
  const Skin* covert = pick(5, 0);
  const Skin* a = pick(3, 0);
  ASSERT_TRUE(covert && a);
  const Skin* b = nullptr;
  for (size_t i = 1; !b; ++i) {
    const Skin* s = pick(3, i);
    ASSERT_TRUE(s);
    if (s->collection() != a->collection()) b = s;
  }
  auto ten = [](const Skin* x, const Skin* y, Variant v) {
    std::vector<ContractInput> in;
    for (int i = 0; i < 10; ++i) {
      const Skin* s = i < 5 ? x : y;
      in.push_back({s, (s->min_float() + s->max_float()) / 2, v, std::nullopt});
    }
    return in;
  };
  EXPECT_TRUE(history_names(db, std::vector<ContractInput>(5, {covert, 0.2, Variant::Normal, std::nullopt})).empty());
  auto mixed = history_names(db, ten(a, b, Variant::Normal));
  size_t pools = db.outputs(a->collection(), 3).size() + db.outputs(b->collection(), 3).size();
  EXPECT_EQ(mixed.size(), pools);
  auto stattrak = history_names(db, ten(a, a, Variant::StatTrak));
  ASSERT_FALSE(stattrak.empty());
  for (const std::string& h : stattrak) EXPECT_EQ(h.rfind("StatTrak™ ", 0), 0u) << h;
}

}  // namespace
}  // namespace orv::server
namespace orv::server {
namespace {

// --- the estimate ---

// The estimate at the start of a run is within a quarter of the paced time
// the run takes on the simulator, for a run to 3 and to 20 good rows and
// for a full run; a limited run's estimate counts its target, not the list.
TEST(VerificationEstimate, IsWithinAQuarterOfTheRunForEachTarget) {
  for (long long target : {3LL, 20LL, 0LL}) {
    SCOPED_TRACE("target " + std::to_string(target));
    test::FastClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    auto scanned = w.scan("steam", "steam", 100);
    w.age_caches(clock);
    EtaGoal goal;
    goal.target = target;
    const long long eta = verify_eta(w.db(), w.book(), rows_of(scanned), 0, goal);
    const double start = clock.now();
    run_verification(w.app, kKey, target);
    const double took = clock.now() - start;
    const Verification v = w.app.state.verify();
    if (target) {
      EXPECT_EQ(v.good, target);
    }
    EXPECT_GT(took, 0);
    EXPECT_NEAR(static_cast<double>(eta), took, 0.25 * took) << "estimate " << eta << " s, took " << took << " s";
    RecordProperty("eta_" + std::to_string(target), static_cast<int>(eta));
    RecordProperty("took_" + std::to_string(target), static_cast<int>(took));
  }
}

// The share of good rows starts from its prior and follows the run's count.
TEST(VerificationEstimate, TheGoodShareMovesFromItsPriorToWhatTheRunFinds) {
  EXPECT_DOUBLE_EQ(expected_good_share(0, 0), 0.95);
  EXPECT_NEAR(expected_good_share(20, 2), 5.8 / 24, 1e-12);
  EXPECT_NEAR(expected_good_share(100, 100), 103.8 / 104, 1e-12);
  // A limited run's budget ends the walk: past 60 checks or 360 s nothing
  // more is counted.
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  auto scanned = w.scan("steam", "steam", 100);
  w.age_caches(clock);
  EtaGoal spent;
  spent.target = 10;
  spent.elapsed = 400;
  EXPECT_EQ(verify_eta(w.db(), w.book(), rows_of(scanned), 0, spent), 0);
  EtaGoal late = spent;
  late.elapsed = 350;
  EXPECT_LE(verify_eta(w.db(), w.book(), rows_of(scanned), 0, late), 10);
  EtaGoal full;
  EXPECT_GT(verify_eta(w.db(), w.book(), rows_of(scanned), 0, full), verify_eta(w.db(), w.book(), rows_of(scanned), 0, late));
}

// --- requests whose answer cannot change the row ---

// A row without any value beside its outcomes' sales counts.
Json values_of(Json row) {
  row.erase("_rev");
  if (row.contains("outputs"))
    for (Json& o : row["outputs"]) o.erase("sales");
  return row;
}

// Without a Skinstrack list (and no live Steam listings), an outcome's sales
// history cannot change its Steam sell price (priced from the bulk feed) nor
// let the history bound settle the row: the run asks for none, and its rows
// are those of a run that had every history at hand.
TEST(Verification, HistoriesThatCannotChangeARowAreNotAskedFor) {
  for (const char* scenario : {"steam>steam", "market>steam"}) {
    SCOPED_TRACE(scenario);
    const std::string s(scenario), buy = s.substr(0, s.find('>')), sell = s.substr(s.find('>') + 1);
    auto world = [&](test::FastClock& clock) {
      auto w = std::make_unique<VerifyWorld>(&clock);
      w->book().update_tables([](PriceTables& t) { t.steam_list = std::make_shared<ListingMap>(); });
      w->scan(buy, sell, 60);
      w->age_caches(clock);
      return w;
    };
    test::FastClock clock_a(VerifyWorld::kStart);
    auto a = world(clock_a);
    double start = clock_a.now();
    run_verification(a->app, scenario, 10);
    const double took_a = clock_a.now() - start;
    const Json rows_a = rows_of(a->app.state.scan_result(scenario));
    EXPECT_EQ(a->history_requests().size(), 0u);
    ASSERT_EQ(a->app.state.verify().good, 10);

    // The same run with every outcome history of the checked rows fetched
    // first, as the run asked for them before.
    test::FastClock clock_b(VerifyWorld::kStart);
    auto b = world(clock_b);
    const Json& rows_b0 = rows_of(b->app.state.scan_result(scenario));
    start = clock_b.now();
    std::set<std::string> asked;
    for (size_t i = 0; i < rows_b0.size() && i < static_cast<size_t>(a->app.state.verify().checked); ++i) {
      auto inputs = inputs_from_spec(b->db(), rows_b0[i]["spec"]);
      for (const std::string& h : history_names(b->db(), inputs))
        if (asked.insert(h).second) b->book().fetch_sales(h);
    }
    run_verification(b->app, scenario, 10);
    const double took_b = clock_b.now() - start;
    const Json rows_b = rows_of(b->app.state.scan_result(scenario));
    EXPECT_GT(asked.size(), 0u);
    ASSERT_EQ(rows_a.size(), rows_b.size());
    for (size_t i = 0; i < rows_a.size(); ++i) EXPECT_EQ(values_of(rows_a[i]), values_of(rows_b[i])) << "row " << i;
    EXPECT_LT(took_a, took_b);
    std::printf("%s, target 10: %.0f s without the useless histories, %.0f s with them (%zu histories)\n", scenario,
                took_a, took_b, asked.size());
    RecordProperty(std::string(scenario) + " took", static_cast<int>(took_a));
    RecordProperty(std::string(scenario) + " took with histories", static_cast<int>(took_b));
  }
}

}  // namespace
}  // namespace orv::server
