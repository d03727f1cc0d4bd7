// The journal on the Windows file layer, run under Wine: the advisory lock
// through LockFileEx, the whole-file replace through a rename and the
// damaged file set aside, all in a data folder with a Cyrillic name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/data/data_dir.h"
#include "core/journal/journal.h"
#include "core/util/file_lock.h"
#include "core/util/fs.h"
#include "support/journal_writers.h"
#include "support/sandbox.h"

namespace orv {
namespace {

const char* const kFolder = "Данные трейдера";

TEST(WindowsJournal, ASecondHolderOfTheFileLockWaitsForTheFirst) {
  test::Sandbox box;
  const auto lock_file = box.root() / utf8_path(kFolder) / "journal.json.lock";
  std::optional<FileLock> first;
  first.emplace(lock_file);
  std::atomic<bool> second_holds{false};
  std::thread second([&] {
    FileLock lock(lock_file);
    second_holds = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(second_holds) << "LockFileEx let a second holder in";
  first.reset();
  second.join();
  EXPECT_TRUE(second_holds);
}

TEST(WindowsJournal, ThreadsChangingItAtOnceLoseNothingAndADamagedFileIsKept) {
  test::Sandbox box;
  const auto dir = box.root() / utf8_path(kFolder);
  set_data_dir(dir);
  std::filesystem::create_directories(dir);
  const std::string damaged = "[{\"id\": \"a\", ";
  write_file_atomic(dir / "journal.json", damaged);

  journal::Journal journal;
  const int threads = 4, each = 10;
  test::add_and_update_from_threads(journal, threads, each);

  Json list = journal.all_entries();
  ASSERT_EQ(list.size(), static_cast<size_t>(threads * each));
  for (const Json& e : list) EXPECT_TRUE(e["sold_price"].is_number()) << e["id"];
  int kept = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::string name = path_utf8(f.path().filename());
    if (name.rfind("journal.json.damaged-", 0) == 0) {
      ++kept;
      EXPECT_EQ(read_file(f.path()).value_or(""), damaged);
    }
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace orv
