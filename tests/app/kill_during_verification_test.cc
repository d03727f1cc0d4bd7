// kill -9 at random moments while a full verification saves its rows (every
// other kill inside one of its writes of the scan's file): the
// saved scan is whole JSON of the scan's shape after every kill, and each
// row saved as verified is still verified, unchanged, after every restart
// (the restarted run counts it and does not ask for it again).
// A tenth of ORVN_KILL_ROUNDS (200 by default) sets the number of kills.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "core/favorites/saved_files.h"
#include "support/process.h"
#include "support/sandbox.h"

namespace orv {
namespace {

// Writes to one file of a folder (or to its temporary twin), seen through
// inotify as they happen.
class SaveWatch {
 public:
  SaveWatch(const std::filesystem::path& dir, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MODIFY);
  }
  ~SaveWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Returns 1 once the n-th write is seen, 0 when the time ran out first.
  int wait_for_writes(int n, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int seen = 0;
    alignas(inotify_event) char buf[8192];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      ssize_t got = ::read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; at < got;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name).rfind(name_, 0) == 0 && ++seen >= n) return 1;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return 0;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

bool verified(const Json& row) {
  return row.value("verified", false) || row.value("verified_partial", false);
}

TEST(KillDuringVerification, TheSavedScanStaysWholeAndKeepsItsVerifiedRows) {
  int kills = 200;
  if (const char* v = std::getenv("ORVN_KILL_ROUNDS")) kills = std::max(1, std::atoi(v));
  const int rounds = std::max(1, (kills + 9) / 10);
  test::Sandbox box;
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> delay_us(0, 1000000);
  std::uniform_int_distribution<int> write_nth(1, 4);
  int writes_hit = 0;
  const std::string writer = (std::filesystem::path(ORVN_BINARY_DIR) / "orvane-verify-writer").string();
  const auto file = box.data() / "last_scan_steam_to_steam.json";

  std::map<size_t, Json> kept;  // the verified rows of the scan under way, by index
  size_t rows = 0;
  bool rescan = false;
  int completed = 0, torn_free_kills = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    std::map<std::string, std::string> env{{"ORVN_DATA_DIR", box.data().string()}};
    if (rescan) env["ORVN_TEST_RESCAN"] = "1";
    {
      // Every other round the kill lands inside a save: at a random one of
      // the writes to the scan's file (or its temporary twin).
      const bool in_a_save = round % 2 == 1;
      SaveWatch watch(box.data(), "last_scan_steam_to_steam.json");
      test::Child child(writer, {}, env);
      ASSERT_EQ(child.read_line(60), std::optional<std::string>("verifying"));
      if (in_a_save) {
        writes_hit += watch.wait_for_writes(write_nth(rng), 1.5);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
      }
      child.signal(SIGKILL);
      child.wait(10);
    }
    if (rescan) {
      kept.clear();
      rows = 0;
      rescan = false;
    }
    auto scan = read_saved_file(file);
    ASSERT_TRUE(scan && scan->is_object()) << "the saved scan is not whole";
    ASSERT_TRUE((*scan)["results"].is_array());
    ASSERT_TRUE((*scan)["params"].is_object());
    const Json& results = (*scan)["results"];
    if (rows == 0) rows = results.size();
    ASSERT_GT(rows, 0u);
    ASSERT_EQ(results.size(), rows);
    ++torn_free_kills;

    long long replaced = 0;
    for (size_t i = 0; i < rows; ++i) {
      const Json& row = results[i];
      if (row.contains("_rev")) ++replaced;
      if (!verified(row)) {
        EXPECT_FALSE(kept.count(i)) << "row " << i << " lost its verification";
        continue;
      }
      for (const char* k : {"spec", "before_profit", "before_cost", "_rev", "profit"})
        EXPECT_TRUE(row.contains(k)) << "row " << i << " " << k;
      if (kept.count(i)) {
        EXPECT_EQ(row, kept[i]) << "row " << i << " changed after a restart";
      }
      kept[i] = row;
    }
    // Each row replaced once: the revision counts them.
    EXPECT_EQ(scan->value("rev", 0LL), replaced);
    if (scan->value("verify_incomplete", true) == false) {
      EXPECT_EQ(kept.size(), rows);
      ++completed;
      rescan = true;  // the next round verifies a new scan
    }
    if (HasFailure()) break;
  }
  // The last start runs to its end: every row verified, once.
  {
    test::Child child(writer, {}, {{"ORVN_DATA_DIR", box.data().string()}});
    ASSERT_EQ(child.read_line(60), std::optional<std::string>("verifying"));
    ASSERT_EQ(child.read_line(60), std::optional<std::string>("done"));
    child.wait(10);
  }
  auto scan = read_saved_file(file);
  ASSERT_TRUE(scan);
  EXPECT_EQ((*scan)["verify_incomplete"], false);
  for (size_t i = 0; i < (*scan)["results"].size(); ++i) {
    EXPECT_TRUE(verified((*scan)["results"][i])) << i;
    if (kept.count(i) && !rescan) {
      EXPECT_EQ((*scan)["results"][i], kept[i]) << i;
    }
  }
  RecordProperty("kills", torn_free_kills);
  RecordProperty("completed_runs", completed);
  RecordProperty("kills_inside_a_save", writes_hit);
}

}  // namespace
}  // namespace orv
