// The due hold-expiry notices: every due entry announced once, marked with
// what its channels said, and its task removed; at start-up and in the loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/notify/notices.h"
#include "core/prices/price_book.h"
#include "core/util/fs.h"
#include "core/util/instance_lock.h"
#include "core/util/tasks.h"
#include "fakes/catalogue_fake.h"
#include "fakes/price_fakes.h"
#include "server/startup.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/messaging.h"
#include "support/sample_contract.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::notify {
namespace {

const std::string kSimToken(sim::kSimBotToken);

class DueNotices : public ::testing::Test {
 protected:
  void SetUp() override { messaging.messenger().write_to_bot(kSimToken, 501, "Ann"); }

  test::Sandbox box;
  test::Messaging messaging;
  test::FakeDesktop desk;
  journal::Journal journal;
  Settings settings{Json{{"currency", "USD"}, {"tg_token", kSimToken}, {"tg_chat_id", 501}}};
  double now = orv::clock().now();

  std::string add(double unlock, const Json& result = Json()) {
    Json t = unlock;
    std::string id = journal.add(test::sample_contract(), result, &t)["id"];
    desk.schedule(id, unlock);
    return id;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& d : messaging.delivered()) out.push_back(d.text);
    return out;
  }
};

TEST_F(DueNotices, EveryDueEntryIsAnnouncedOnceWithItsOwnNoteAndLosesItsTask) {
  std::string later = add(now + 3600);
  std::string first = add(now - 60, {{"hash", "A Rifle | Red (Field-Tested)"}, {"skin", "A Rifle | Red"}});
  std::string second = add(now - 120);
  desk.fail_toasts = 1;  // the first notice's toast fails

  EXPECT_EQ(run_due(journal, settings, std::nullopt), 2);
  auto a = *journal.get(first), b = *journal.get(second), c = *journal.get(later);
  // File order: the newest entry first.
  EXPECT_EQ(a["notified"], true);
  EXPECT_EQ(a["note"], Json());
  EXPECT_EQ(b["notified"], true);
  EXPECT_EQ(b["note"], toast_label() + ": toast 1 failed");
  EXPECT_EQ(c["notified"], false);
  EXPECT_FALSE(c.contains("note"));
  EXPECT_EQ(desk.tasks(), (std::map<std::string, double>{{later, now + 3600}}));

  std::vector<std::string> sent = texts();
  ASSERT_EQ(sent.size(), 2u);
  Notice n = entry_message(b, settings, std::nullopt);
  EXPECT_EQ(sent[0], n.title + "\n\n" + n.text);
  EXPECT_NE(sent[1].find("Выпало: A Rifle | Red\n"), std::string::npos) << sent[1];

  // Nothing is announced twice; a changed unlock time earns a new notice.
  EXPECT_EQ(run_due(journal, settings, std::nullopt), 0);
  journal.update(first, {{"unlock_at", now - 1}});
  EXPECT_EQ(run_due(journal, settings, std::nullopt), 1);
  EXPECT_EQ(texts().size(), 3u);
}

TEST_F(DueNotices, AnEntryIsMarkedEvenWhenEveryChannelFailed) {
  std::string id = add(now - 1);
  desk.toast_error = "нет службы";
  Settings unreachable(Json{{"tg_token", kSimToken}, {"tg_chat_id", 999}});
  EXPECT_EQ(run_due(journal, unreachable, std::nullopt), 1);
  EXPECT_EQ((*journal.get(id))["note"],
            toast_label() + ": нет службы; Telegram: Bad Request: chat not found");
  EXPECT_EQ(run_due(journal, unreachable, std::nullopt), 0);
}

TEST_F(DueNotices, AFailureOtherThanAChannelsEndsTheRunAndTheEntryComesAgain) {
  std::string id = add(now - 1);
  // The journal cannot be written: its temporary file's place is taken.
  std::filesystem::create_directories(box.data() / "journal.json.tmp");
  EXPECT_ANY_THROW(run_due(journal, settings, std::nullopt));
  EXPECT_EQ((*journal.get(id))["notified"], false);
  std::filesystem::remove(box.data() / "journal.json.tmp");
  EXPECT_EQ(run_due(journal, settings, std::nullopt), 1);
  EXPECT_EQ(texts().size(), 2u) << "announced again at the next run";
}

// At start the tasks agree with the journal: what a killed or older run left
// for entries no longer in the hold goes, an entry in the hold without its
// task gets one, and a due entry's task is left to its notice.
TEST_F(DueNotices, AtStartTheTasksAgreeWithTheJournal) {
  std::string kept = add(now + 3600);
  Json later = now + 7200;
  std::string missing = journal.add(test::sample_contract(), Json(), &later)["id"];  // its task was never made
  std::string sold = add(now + 3600);
  journal.update(sold, {{"status", "sold"}});
  std::string notified = add(now + 3600);
  journal.update(notified, {{"notified", true}});
  std::string due = add(now - 60);
  Json past = now - 30;
  std::string due_untasked = journal.add(test::sample_contract(), Json(), &past)["id"];
  desk.leave_task("0000000001", now + 50);  // an entry deleted while its task could not go

  auto before = desk.log().size();
  TaskRepair repair = reconcile_tasks(journal, now);
  EXPECT_EQ(desk.tasks(), (std::map<std::string, double>{{kept, now + 3600}, {missing, now + 7200}, {due, now - 60}}));
  EXPECT_EQ(repair.scheduled, std::vector<std::string>{missing});
  std::vector<std::string> removed = {"0000000001", notified, sold};
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(repair.removed, removed);
  EXPECT_TRUE(repair.failures.empty());
  EXPECT_EQ(desk.log()[before], "list");  // listed before the journal is read
  (void)due_untasked;

  // Agreed: a second pass changes nothing.
  before = desk.log().size();
  repair = reconcile_tasks(journal, now);
  EXPECT_TRUE(repair.scheduled.empty() && repair.removed.empty());
  EXPECT_EQ(desk.log().size(), before + 1);
}

// A system that cannot list its tasks changes nothing; one that cannot make
// a task still gets the rest done; neither throws.
TEST_F(DueNotices, TaskFailuresAtStartAreCountedNotThrown) {
  Json later = now + 3600;
  std::string a = journal.add(test::sample_contract(), Json(), &later)["id"];
  std::string b = journal.add(test::sample_contract(), Json(), &later)["id"];
  desk.leave_task("00000000ff", now + 50);

  desk.list_error = "PowerShell не ответил за 30 с";
  TaskRepair repair = reconcile_tasks(journal, now);
  ASSERT_EQ(repair.failures.size(), 1u);
  EXPECT_EQ(repair.failures[0], "listing the tasks: PowerShell не ответил за 30 с");
  EXPECT_EQ(desk.tasks().size(), 1u);

  desk.list_error.reset();
  desk.schedule_error = "нет запущенного systemd пользователя";
  repair = reconcile_tasks(journal, now);
  EXPECT_EQ(repair.removed, std::vector<std::string>{"00000000ff"});
  EXPECT_TRUE(repair.scheduled.empty());
  EXPECT_EQ(repair.failures, (std::vector<std::string>{"the task of " + b + ": нет запущенного systemd пользователя",
                                                       "the task of " + a + ": нет запущенного systemd пользователя"}));
}
// The running program: once at the end of start-up, then in every pass of
// the loop, with the price book's settings.
TEST(DueNoticesInTheProgram, StartUpAnnouncesWhatIsDueAndTheLoopWhatBecomesDue) {
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::PriceFakes fakes;
  test::Messaging messaging;
  test::FakeDesktop desk;
  messaging.messenger().write_to_bot(kSimToken, 501, "Ann");
  box.write("data/settings.json",
            Json{{"tg_token", kSimToken}, {"tg_chat_id", 501}, {"notify_windows", false}}.dump());
  journal::Journal journal;
  double now = orv::clock().now();
  Json past = now - 5, soon = now + 3600;
  std::string due = journal.add(test::sample_contract(), Json(), &past)["id"];
  std::string later = journal.add(test::sample_contract(), Json(), &soon)["id"];

  test::TestApi api;
  server::init_data(api.app, false);
  ASSERT_TRUE(api.app.loading.ready());
  EXPECT_EQ((*journal.get(due))["notified"], true);
  EXPECT_EQ((*journal.get(later))["notified"], false);
  EXPECT_EQ(messaging.delivered().size(), 1u);

  test::FastClock clock(now + 3601);
  test::ScopedClock scoped(&clock);
  server::notify_pass(api.app);
  EXPECT_EQ((*journal.get(later))["notified"], true);
  EXPECT_EQ(messaging.delivered().size(), 2u);
  EXPECT_TRUE(api.app.tasks.wait_idle(10) && orv::background().wait_idle(10));
}

// The program that holds the data folder brings the tasks in line at start;
// one that does not (tests, a second start refused) leaves them.
TEST(DueNoticesInTheProgram, TheProgramThatHoldsTheFolderBringsTheTasksInLineAtStart) {
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::PriceFakes fakes;
  test::FakeDesktop desk;
  journal::Journal journal;
  Json soon = orv::clock().now() + 3600;
  std::string held = journal.add(test::sample_contract(), Json(), &soon)["id"];
  desk.leave_task("00000000aa", 1.9e9);

  test::TestApi api;
  server::init_data(api.app, false);
  EXPECT_EQ(desk.tasks().size(), 1u) << "no lock held: nothing changed";

  int running = 0;
  api.app.instance = InstanceLock::take(box.data() / "orvane.lock", 0, running);
  ASSERT_TRUE(api.app.instance);
  server::init_data(api.app, false);
  EXPECT_TRUE(api.app.tasks.wait_idle(10) && orv::background().wait_idle(10));
  auto tasks = desk.tasks();
  EXPECT_EQ(tasks.size(), 1u);
  EXPECT_TRUE(tasks.count(held));
}

}  // namespace
}  // namespace orv::notify
