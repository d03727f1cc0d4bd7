// Threads changing the journal and announcing its due entries at the same
// time (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/journal/journal.h"
#include "core/notify/notices.h"
#include "core/util/clock.h"
#include "support/fake_desktop.h"
#include "support/journal_writers.h"
#include "support/messaging.h"
#include "support/sample_contract.h"
#include "support/sandbox.h"

namespace orv {
namespace {

const std::string kToken(sim::kSimBotToken);

TEST(ConcurrentJournal, ThreadsAddingAndUpdatingAtOnceLoseNothing) {
  test::Sandbox box;
  journal::Journal journal;
  const int threads = 4, each = 25;
  test::add_and_update_from_threads(journal, threads, each);
  Json list = journal.all_entries();
  ASSERT_EQ(list.size(), static_cast<size_t>(threads * each));
  for (const Json& e : list) EXPECT_TRUE(e["sold_price"].is_number()) << e["id"];
}

TEST(ConcurrentDueNotices, RunsAtTheSameTimeAnnounceEachEntryOnce) {
  test::Sandbox box;
  test::Messaging messaging;
  test::FakeDesktop desk;
  messaging.messenger().write_to_bot(kToken, 501, "Ann");
  journal::Journal journal;
  Settings settings(Json{{"currency", "USD"}, {"tg_token", kToken}, {"tg_chat_id", 501}});
  double now = orv::clock().now();
  auto add = [&](double unlock) {
    Json t = unlock;
    journal.add(test::sample_contract(), Json(), &t);
  };
  auto texts = [&] { return messaging.delivered(); };
  for (int i = 0; i < 6; ++i) add(now - 10 - i);
  // Each delivery takes a while, so the runs overlap.
  messaging.sim->set_fault("telegram", sim::parse_fault_spec("delay:0.05"));
  std::atomic<int> announced{0};
  std::vector<std::thread> runs;
  for (int i = 0; i < 4; ++i)
    runs.emplace_back([&] { announced += notify::run_due(journal, settings, std::nullopt); });
  for (auto& t : runs) t.join();
  EXPECT_EQ(announced.load(), 6);
  EXPECT_EQ(texts().size(), 6u);
  for (const Json& e : journal.all_entries()) EXPECT_EQ(e["notified"], true);
}

}  // namespace
}  // namespace orv
