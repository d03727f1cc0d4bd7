// The systemd user units of a hold-expiry notice on Linux, built as text: a
// timer "orvane-contract-{id}.timer" that fires once at the unlock time (in
// local time, to the second) and, like a task that starts when available,
// at the next start of the user's systemd after a missed time (Persistent),
// and its service, which runs this program's own executable with `--notify`
// in the executable's folder for at most 5 minutes.
//
// Values are written in systemd's quoting: double quotes with \" and \\,
// "%" as "%%" (specifiers) and "$" as "$$" (variable expansion), so a path
// or a variable holding any of them stays what it is. A value with a line
// break cannot be written and is refused.
//
// Linux only (systemd_units_linux.cc). Pure functions, apart from reading
// the environment where named.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/notify/task_folder.h"

namespace orv::notify {

using UnitEnvironment = std::vector<std::pair<std::string, std::string>>;

struct NoticeUnits {
  std::string timer_name;    // orvane-contract-{id}.timer
  std::string service_name;  // orvane-contract-{id}.service
  std::string timer;         // the unit files' text
  std::string service;
};

// Throws NotifyError for an id that is not an entry id, or a value with a
// line break.
NoticeUnits notice_units(std::string_view id, double unlock_at, const std::filesystem::path& exe,
                         const UnitEnvironment& environment);

// The unit names of an entry (no check of the id).
std::string timer_unit_name(std::string_view id);
std::string service_unit_name(std::string_view id);
// The entry id in a unit file's name ("orvane-contract-{id}.timer" or
// ".service"); none for any other name or an id that is no entry id.
std::optional<std::string> unit_entry_id(std::string_view file_name);

// What a service file of notice_units runs, read back: the executable of
// its ExecStart and the ORVN_DATA_DIR of its Environment lines (none when it
// has none, or an empty one). None for a text without an ExecStart. Pure.
std::optional<TaskTarget> service_target(std::string_view service_text);

// The program's own settings from the environment that a notice run started
// by systemd must see as this process does: ORVN_DATA_DIR, ORVN_STATIC_DIR
// and the service addresses ORVN_URL_*, those that are set.
UnitEnvironment notice_environment();

// $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user.
std::filesystem::path user_unit_dir();
// The file where systemd keeps a persistent timer's last time:
// $XDG_DATA_HOME/systemd/timers/stamp-{timer}, or under ~/.local/share.
std::filesystem::path timer_stamp_file(std::string_view timer_name);

// One value in systemd's quoting, in double quotes.
std::string unit_quoted(std::string_view value);

}  // namespace orv::notify
