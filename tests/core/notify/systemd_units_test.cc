// The systemd user units of the hold-expiry notices on Linux: their text,
// and scheduling for real, with a user systemd that is not there and with a
// stand-in systemctl that records what it was asked.
#include "core/notify/systemd_units.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/data/data_dir.h"
#include "core/journal/journal.h"
#include "core/notify/desktop.h"
#include "core/notify/notices.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "support/sample_contract.h"
#include "support/sandbox.h"

namespace orv::notify {
namespace {

class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemdUnits, TheTimerFiresOnceAtTheLocalUnlockTimeAndTheServiceRunsTheProgram) {
  EnvVar tz("TZ", "Europe/Moscow");
  ::tzset();
  NoticeUnits u =
      notice_units("0a1b2c3d4e", 1741777625.9, "/opt/My Apps/100% \"odd\" $HOME\\x/orvane",
                   {{"ORVN_DATA_DIR", "/home/a b/data%"}, {"ORVN_URL_TELEGRAM", "http://127.0.0.1:5/t"}});
  EXPECT_EQ(u.timer_name, "orvane-contract-0a1b2c3d4e.timer");
  EXPECT_EQ(u.service_name, "orvane-contract-0a1b2c3d4e.service");
  EXPECT_EQ(u.timer,
            "[Unit]\nDescription=Orvane: уведомить, что скин из контракта можно продавать\n\n"
            "[Timer]\nOnCalendar=2025-03-12 14:07:05\nPersistent=true\nAccuracySec=1s\n"
            "Unit=orvane-contract-0a1b2c3d4e.service\n\n[Install]\nWantedBy=timers.target\n");
  EXPECT_EQ(u.service,
            "[Unit]\nDescription=Orvane: уведомить, что скин из контракта можно продавать\n\n"
            "[Service]\nType=oneshot\n"
            "ExecStart=\"/opt/My Apps/100%% \\\"odd\\\" $$HOME\\\\x/orvane\" --notify\n"
            "WorkingDirectory=/opt/My Apps/100%% \"odd\" $HOME\\x\n"
            "Environment=\"ORVN_DATA_DIR=/home/a b/data%%\"\n"
            "Environment=\"ORVN_URL_TELEGRAM=http://127.0.0.1:5/t\"\n"
            "TimeoutStartSec=300\n");
  ::unsetenv("TZ");
  ::tzset();

  EXPECT_THROW(notice_units("0a1b/../x", 1, "/opt/orvane", {}), NotifyError);
  EXPECT_THROW(notice_units("", 1, "/opt/orvane", {}), NotifyError);
  EXPECT_THROW(notice_units("0a1b2c3d4e", 1, "/opt/a\nExecStartPre=/bin/rm/orvane", {}), NotifyError);
  EXPECT_THROW(notice_units("0a1b2c3d4e", 1, "/opt/orvane", {{"ORVN_DATA_DIR", "x\ny"}}), NotifyError);
}

TEST(SystemdUnits, TheNoticeRunSeesTheProgramsOwnFoldersAndServices) {
  EnvVar data("ORVN_DATA_DIR", "relative/data");
  EnvVar url("ORVN_URL_RELAY", "http://127.0.0.1:9/relay");
  EnvVar other("HOME_SECRET_TOKEN", "x");
  UnitEnvironment env = notice_environment();
  std::map<std::string, std::string> got(env.begin(), env.end());
  EXPECT_EQ(got.at("ORVN_DATA_DIR"), path_utf8(std::filesystem::absolute("relative/data")));
  EXPECT_EQ(got.at("ORVN_URL_RELAY"), "http://127.0.0.1:9/relay");
  EXPECT_EQ(got.count("HOME_SECRET_TOKEN"), 0u);
}

class SystemTimers : public ::testing::Test {
 protected:
  test::Sandbox box;
  EnvVar config{"XDG_CONFIG_HOME", (box.root() / "config").string()};
  EnvVar share{"XDG_DATA_HOME", (box.root() / "share").string()};
  std::filesystem::path units = box.root() / "config" / "systemd" / "user";

  // A systemctl on the search path that logs its arguments and answers
  // with the given exit code (only to `failing`, when given).
  std::unique_ptr<EnvVar> stand_in(int code, const std::string& says = "", const std::string& failing = "") {
    std::string test = failing.empty() ? "true" : "[ \"$2\" = " + failing + " ]";
    auto script =
        box.write("bin/systemctl", "#!/bin/sh\necho \"$@\" >> \"" + (box.root() / "calls").string() +
                                       "\"\nif " + test + "; then echo '" + says + "' >&2; exit " +
                                       std::to_string(code) + "; fi\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    return std::make_unique<EnvVar>("PATH", (box.root() / "bin").string() + ":" + std::getenv("PATH"));
  }
  std::string calls() { return box.read("calls"); }
};

TEST_F(SystemTimers, WithoutAUserSystemdTheFilesAreWrittenAndTheFailureSaysWhy) {
  // This machine's own systemctl, as the program would run it; a machine
  // where a user systemd runs is told by a stand-in that none does.
  std::unique_ptr<EnvVar> path;
  if (std::system("systemctl --user is-system-running >/dev/null 2>&1") == 0 ||
      std::system("command -v systemctl >/dev/null 2>&1") != 0)
    path = stand_in(1, "Failed to connect to bus: No medium found");
  try {
    system_desktop().schedule("0a1b2c3d4e", 1.9e9);
    ADD_FAILURE() << "scheduled without a user systemd";
  } catch (const NotifyError& e) {
    // Said for the trader; what systemctl said is in the error log only.
    EXPECT_EQ(std::string(e.what()), "нет запущенного systemd пользователя");
    EXPECT_EQ(schedule_warning(e.what()),
              "Не удалось создать таймер systemd: нет запущенного systemd пользователя. Уведомление придёт, когда "
              "программа будет открыта.");
  }
  EXPECT_NE(box.read("config/systemd/user/orvane-contract-0a1b2c3d4e.timer").find("OnCalendar="),
            std::string::npos);
  EXPECT_NE(box.read("config/systemd/user/orvane-contract-0a1b2c3d4e.service").find("--notify"),
            std::string::npos);
  EXPECT_TRUE(
      std::filesystem::is_symlink(units / "timers.target.wants" / "orvane-contract-0a1b2c3d4e.timer"));

  // Removing needs no systemd: the files go, and nothing fails.
  EXPECT_NO_THROW(system_desktop().unschedule("0a1b2c3d4e"));
  EXPECT_FALSE(std::filesystem::exists(units / "orvane-contract-0a1b2c3d4e.timer"));
  EXPECT_FALSE(std::filesystem::exists(units / "orvane-contract-0a1b2c3d4e.service"));
  EXPECT_FALSE(
      std::filesystem::is_symlink(units / "timers.target.wants" / "orvane-contract-0a1b2c3d4e.timer"));
}

TEST_F(SystemTimers, WithAUserSystemdTheTimerIsStartedReplacedAndRemoved) {
  auto path = stand_in(0);
  system_desktop().schedule("0a1b2c3d4e", 1.9e9);
  system_desktop().schedule("0a1b2c3d4e", 1.9e9 + 60);  // a second schedule replaces the first
  EXPECT_EQ(calls(),
            "--user daemon-reload\n--user restart orvane-contract-0a1b2c3d4e.timer\n"
            "--user daemon-reload\n--user restart orvane-contract-0a1b2c3d4e.timer\n");
  EXPECT_NE(box.read("config/systemd/user/orvane-contract-0a1b2c3d4e.timer")
                .find(format_local_time(1.9e9 + 60, "%Y-%m-%d %H:%M:%S")),
            std::string::npos);
  box.write("share/systemd/timers/stamp-orvane-contract-0a1b2c3d4e.timer", "");

  system_desktop().unschedule("0a1b2c3d4e");
  EXPECT_NE(calls().find("--user stop orvane-contract-0a1b2c3d4e.timer\n--user daemon-reload\n"),
            std::string::npos)
      << calls();
  for (const char* gone : {"config/systemd/user/orvane-contract-0a1b2c3d4e.timer",
                           "config/systemd/user/orvane-contract-0a1b2c3d4e.service",
                           "share/systemd/timers/stamp-orvane-contract-0a1b2c3d4e.timer"})
    EXPECT_FALSE(std::filesystem::exists(box.root() / gone)) << gone;

  // A task that is not there, or an id that cannot name one: nothing to do.
  std::string before = calls();
  system_desktop().unschedule("0a1b2c3d4e");
  system_desktop().unschedule("../../x");
  EXPECT_EQ(calls(), before);
  EXPECT_THROW(system_desktop().schedule("../../x", 1.9e9), NotifyError);
}

TEST_F(SystemTimers, ATimerSystemdWillNotStartIsAFailureWithItsReason) {
  auto path = stand_in(5, "Unit orvane-contract-0a1b2c3d4e.timer has a bad setting.", "restart");
  try {
    system_desktop().schedule("0a1b2c3d4e", 1.9e9);
    ADD_FAILURE();
  } catch (const NotifyError& e) {
    EXPECT_EQ(std::string(e.what()), "systemd не запустил таймер");
  }
}

// A service file read back: what it runs and the data folder it names,
// through systemd's quoting.
TEST(SystemdUnits, AServiceSaysWhatItRunsAndWhichFolderItServes) {
  const std::string exe = "/opt/My Apps/100% \"odd\" $HOME\\x/orvane";
  NoticeUnits u = notice_units("0a1b2c3d4e", 1.9e9, exe,
                               {{"ORVN_URL_TELEGRAM", "http://x"}, {"ORVN_DATA_DIR", "/home/a b/da\"ta%$"}});
  auto target = service_target(u.service);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->exe, exe);
  EXPECT_EQ(target->folder, std::filesystem::path("/home/a b/da\"ta%$"));

  target = service_target(notice_units("0a1b2c3d4e", 1.9e9, "/opt/orvane", {}).service);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->exe, "/opt/orvane");
  EXPECT_FALSE(target->folder) << "none named: the executable's default folder";
  EXPECT_FALSE(service_target("[Service]\nType=oneshot\n")) << "runs nothing known";
  EXPECT_FALSE(service_target("")) << "an empty file";
  target = service_target("[Service]\r\nExecStart=/opt/orvane --notify\r\nEnvironment=\"ORVN_DATA_DIR=\"\r\n");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->exe, "/opt/orvane");
  EXPECT_FALSE(target->folder) << "an empty value is none";
}

// The tasks are the unit files, and the folder is the user's: a start on
// one data folder lists and removes only the timers whose service names
// that folder, and gives every entry in the hold its timer. Another
// folder's timers, another copy's, a timer without its service and the
// user's own timers stay as they were.
TEST_F(SystemTimers, AStartBringsOnlyItsOwnFoldersTimersInLineWithItsJournal) {
  auto path = stand_in(0);
  EnvVar folder("ORVN_DATA_DIR", box.data().string());
  std::filesystem::create_directories(box.data());
  EXPECT_TRUE(system_desktop().scheduled().empty()) << "no unit folder yet";
  journal::Journal journal;
  Json later = orv::clock().now() + 3600;
  std::string held = journal.add(test::sample_contract(), Json(), &later)["id"];

  // This folder's leftovers: two whole timers, and a service whose timer a
  // kill kept from being written.
  system_desktop().schedule("0a1b2c3d4e", 1.9e9);
  system_desktop().schedule("00000000ff", 1.9e9);
  box.write("config/systemd/user/" + service_unit_name("0000000abc"),
            notice_units("0000000abc", 1.9e9, exe_path(), {{"ORVN_DATA_DIR", box.data().string()}}).service);
  // Everything else.
  auto others = [&](const std::string& id, const std::filesystem::path& exe, const UnitEnvironment& env) {
    NoticeUnits u = notice_units(id, 1.9e9, exe, env);
    box.write("config/systemd/user/" + u.service_name, u.service);
    box.write("config/systemd/user/" + u.timer_name, u.timer);
    std::filesystem::create_symlink("../" + u.timer_name, units / "timers.target.wants" / u.timer_name);
  };
  others("00000000b0", exe_path(), {{"ORVN_DATA_DIR", (box.root() / "B" / "data").string()}});  // folder B
  others("00000000d0", exe_path(), {});  // this executable's default folder
  others("00000000e0", "/opt/orvane/orvane", {});  // an installed copy's
  box.write("config/systemd/user/" + timer_unit_name("00000000f0"), "[Timer]\n");  // no service: whose?
  std::vector<std::string> theirs = {"00000000b0", "00000000d0", "00000000e0"};
  for (const char* other : {"orvane-contract-ABC.timer", "orvane-contract-.timer", "orvane-contract-0a1b.path",
                            "other-contract-0a1b.timer", "orvane-contract-0a1b.timer~", "backup.timer",
                            "backup.service"})
    box.write(std::string("config/systemd/user/") + other, "[Unit]\n");
  std::filesystem::create_symlink("../backup.timer", units / "timers.target.wants" / "backup.timer");

  EXPECT_EQ(system_desktop().scheduled(), (std::vector<std::string>{"00000000ff", "0000000abc", "0a1b2c3d4e"}));

  TaskRepair repair = reconcile_tasks(journal);
  EXPECT_EQ(repair.removed, (std::vector<std::string>{"00000000ff", "0000000abc", "0a1b2c3d4e"}));
  EXPECT_EQ(repair.scheduled, std::vector<std::string>{held});
  EXPECT_TRUE(repair.failures.empty());
  EXPECT_EQ(system_desktop().scheduled(), std::vector<std::string>{held});
  EXPECT_NE(box.read("config/systemd/user/" + service_unit_name(held)).find("ORVN_DATA_DIR=" + box.data().string()),
            std::string::npos)
      << "the new timer names its folder";
  for (const char* id : {"00000000ff", "0000000abc", "0a1b2c3d4e"}) {
    EXPECT_FALSE(std::filesystem::exists(units / service_unit_name(id))) << id;
    EXPECT_FALSE(std::filesystem::exists(units / timer_unit_name(id))) << id;
    EXPECT_FALSE(std::filesystem::is_symlink(units / "timers.target.wants" / timer_unit_name(id))) << id;
  }
  for (const std::string& id : theirs) {
    EXPECT_TRUE(std::filesystem::exists(units / service_unit_name(id))) << id;
    EXPECT_TRUE(std::filesystem::exists(units / timer_unit_name(id))) << id;
    EXPECT_TRUE(std::filesystem::exists(units / "timers.target.wants" / timer_unit_name(id))) << id;
    EXPECT_EQ(calls().find(timer_unit_name(id)), std::string::npos) << "systemd was never asked about " << id;
  }
  EXPECT_TRUE(std::filesystem::exists(units / timer_unit_name("00000000f0")));
  for (const char* other : {"orvane-contract-ABC.timer", "backup.timer", "backup.service",
                            "timers.target.wants/backup.timer"})
    EXPECT_TRUE(std::filesystem::exists(units / other)) << other << ": not ours to remove";

  // Folder B's start, then, sees its own timer alone and keeps A's.
  EnvVar folder_b("ORVN_DATA_DIR", (box.root() / "B" / "data").string());
  set_data_dir(box.root() / "B" / "data");
  EXPECT_EQ(system_desktop().scheduled(), std::vector<std::string>{"00000000b0"});
  set_data_dir(box.data());
}

// Without a user systemd the start goes on: the hold's timer files are
// written (picked up at the next login) and the failure is counted.
TEST_F(SystemTimers, WithoutAUserSystemdTheStartStillWritesTheTimers) {
  auto path = stand_in(1, "Failed to connect to bus: No medium found");
  journal::Journal journal;
  Json later = orv::clock().now() + 3600;
  std::string held = journal.add(test::sample_contract(), Json(), &later)["id"];
  TaskRepair repair = reconcile_tasks(journal);
  EXPECT_TRUE(repair.scheduled.empty());
  EXPECT_EQ(repair.failures, std::vector<std::string>{"the task of " + held + ": нет запущенного systemd пользователя"});
  EXPECT_TRUE(std::filesystem::exists(units / timer_unit_name(held)));
}

}  // namespace
}  // namespace orv::notify
