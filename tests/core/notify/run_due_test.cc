// The due hold-expiry notices: every due entry announced once, marked with
// what its channels said, and its task removed; at start-up and in the loop.
#include <gtest/gtest.h>

#include "core/notify/notices.h"
#include "core/prices/price_book.h"
#include "core/util/fs.h"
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
  EXPECT_TRUE(orv::background().wait_idle(10));
}

}  // namespace
}  // namespace orv::notify
