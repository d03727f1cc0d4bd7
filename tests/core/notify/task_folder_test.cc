// Whose a hold-expiry task is: the tasks are the user's, shared by every
// copy of the program and every data folder, and a program counts only the
// tasks whose notice run would read its own folder.
#include "core/notify/task_folder.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace orv::notify {
namespace {

TEST(TaskFolder, ATaskIsOursOnlyWhenItsNoticeRunWouldReadOurFolder) {
  test::Sandbox box;
  auto a = box.root() / "A" / "data";
  auto b = box.root() / "B" / "data";
  auto exe = box.root() / "A" / "orvane";
  auto other_exe = box.root() / "B" / "orvane";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  box.write("A/orvane", "");
  box.write("B/orvane", "");
  auto absent = box.root() / "gone" / "data";  // a folder since deleted

  struct Case {
    const char* what;
    TaskTarget task;
    std::filesystem::path ours, our_default;
    bool expected;
  };
  const Case cases[] = {
      {"names our folder", {other_exe, a}, a, a, true},
      {"names our folder, written otherwise", {exe, a / ".." / "data" / ""}, a, a, true},
      {"names another folder", {exe, b}, a, a, false},
      {"names a folder that is gone", {exe, absent}, a, a, false},
      {"both gone, the same words", {exe, absent}, absent, a, true},
      {"names none, runs us, we are on our default folder", {exe, std::nullopt}, a, a, true},
      {"names none, runs us, we are on another folder", {exe, std::nullopt}, b, a, false},
      {"names none, runs another copy", {other_exe, std::nullopt}, a, a, false},
      {"names none, runs nothing known", {{}, std::nullopt}, a, a, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(task_of_folder(c.task, c.ours, exe, c.our_default), c.expected) << c.what;

#ifdef _WIN32
  // Windows reads a path in any letter case, with either slash.
  EXPECT_TRUE(same_place(L"C:\\Users\\Иван\\Orvane\\data", L"c:/users/иван/orvane/DATA/"));
  EXPECT_FALSE(same_place(L"C:\\Users\\Ivan\\Orvane\\data", L"C:\\Users\\Ivan\\Orvane\\data2"));
#else
  // A folder reached through a link is the same folder.
  std::filesystem::create_directory_symlink(a, box.root() / "link");
  EXPECT_TRUE(task_of_folder({exe, box.root() / "link"}, a, exe, a));
  EXPECT_FALSE(same_place("/home/u/Data", "/home/u/data"));
#endif
  EXPECT_FALSE(same_place("", a));
}

}  // namespace
}  // namespace orv::notify
