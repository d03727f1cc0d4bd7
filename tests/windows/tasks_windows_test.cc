// The trade hold's scheduled tasks on Windows, under Wine, with a stand-in
// PowerShell (fake_powershell.exe; Wine's own prints nothing): the task
// folder "\Orvane\" is the user's, shared by every copy of the program, and
// a start reconciles only the tasks that start this executable's notice run
// on the data folder it holds.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/data/data_dir.h"
#include "core/journal/journal.h"
#include "core/notify/desktop.h"
#include "core/notify/notices.h"
#include "core/notify/powershell.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "support/env.h"
#include "support/sample_contract.h"
#include "support/sandbox.h"

namespace orv::notify {
namespace {

namespace fs = std::filesystem;

// PowerShell found in the current folder (searched before the system's):
// the stand-in, with its log and its task list in the sandbox.
class StandInPowerShell {
 public:
  explicit StandInPowerShell(const test::Sandbox& box) : box_(box), previous_(fs::current_path()) {
    fs::copy_file(exe_dir() / "fake_powershell.exe", box.root() / "powershell.exe");
    fs::current_path(box.root());
    test::set_env("FAKE_POWERSHELL_LOG", path_utf8(box.root() / "calls.log"));
    test::set_env("FAKE_POWERSHELL_TASKS", path_utf8(box.root() / "tasks.txt"));
  }
  ~StandInPowerShell() {
    fs::current_path(previous_);
    test::unset_env("FAKE_POWERSHELL_LOG");
    test::unset_env("FAKE_POWERSHELL_TASKS");
  }
  void list(const std::string& lines) const { box_.write("tasks.txt", lines); }
  std::string calls() const { return read_file(box_.root() / "calls.log").value_or(""); }

 private:
  const test::Sandbox& box_;
  fs::path previous_;
};

std::string listed(const std::string& id, const std::string& exe, const std::string& arguments) {
  return std::string(TASK_PREFIX) + id + "\t" + b64(exe) + "\t" + b64(arguments) + "\r\n";
}

// The scripts that remove or register the task of an entry (its id is in a
// script as base64 only).
int scripts_of(const std::string& calls, const std::string& verb, const std::string& id) {
  int n = 0;
  size_t at = 0;
  while ((at = calls.find("----\n", at)) != std::string::npos) {
    at += 5;
    std::string script = calls.substr(at, calls.find("----\n", at) - at);
    if (script.find(verb) != std::string::npos && script.find("'" + b64(id) + "'") != std::string::npos) ++n;
  }
  return n;
}

TEST(WindowsTasks, AStartReconcilesOnlyTheTasksOfItsExecutableOnItsFolder) {
  test::Sandbox box;
  // A task names no folder: its notice run reads the executable's default
  // folder, so the test's folder is that one, made and removed here.
  fs::path folder = executable_data_dir();
  ASSERT_FALSE(fs::exists(folder)) << path_utf8(folder) << " is in use";
  set_data_dir(folder);
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } remove{folder};
  StandInPowerShell powershell(box);

  journal::Journal journal;
  Json later = orv::clock().now() + 3600;
  std::string held = journal.add(test::sample_contract(), Json(), &later)["id"];
  std::string kept = journal.add(test::sample_contract(), Json(), &later)["id"];
  std::string exe = path_utf8(exe_path());
  std::string shouting = exe;
  ::CharUpperBuffA(shouting.data(), static_cast<DWORD>(shouting.size()));  // the path is ASCII in the build
  powershell.list(listed(kept, exe, "--notify") +                       // its entry is in the hold
                  listed("00000000a1", exe, "--notify") +               // a leftover of this folder
                  listed("00000000a2", shouting, " --notify ") +        // the same, spelled otherwise
                  listed("00000000b1", "C:\\Other\\orvane.exe", "--notify") +  // another copy's
                  listed("00000000b2", exe, "--notify --something") +   // not a task this program made
                  "contract-00000000b3\tnot base64\t!\r\n");            // unreadable

  TaskRepair repair = reconcile_tasks(journal);
  EXPECT_TRUE(repair.failures.empty()) << repair.failures.front();
  EXPECT_EQ(repair.removed, (std::vector<std::string>{"00000000a1", "00000000a2"}));
  EXPECT_EQ(repair.scheduled, std::vector<std::string>{held});

  std::string calls = powershell.calls();
  EXPECT_EQ(scripts_of(calls, "Register-ScheduledTask", held), 1) << calls;
  for (const char* id : {"00000000a1", "00000000a2"}) EXPECT_EQ(scripts_of(calls, "Unregister", id), 1) << id;
  for (const std::string& id : {kept, std::string("00000000b1"), std::string("00000000b2"),
                                std::string("00000000b3")}) {
    EXPECT_EQ(scripts_of(calls, "Unregister", id), 0) << id << " is not this folder's to remove";
    EXPECT_EQ(scripts_of(calls, "Register-ScheduledTask", id), 0) << id;
  }

  // The same tasks seen from another data folder: none is its own.
  set_data_dir(box.data());
  EXPECT_TRUE(system_desktop().scheduled().empty());
}

}  // namespace
}  // namespace orv::notify
