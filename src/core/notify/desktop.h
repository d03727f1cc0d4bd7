// The desktop's part in the notices, behind one interface: the toast, and
// the one-time task that starts this program's own executable with
// `--notify` at an entry's unlock time, so the notice comes also while the
// program is closed.
//
// Windows (desktop_windows.cc): toasts through Windows PowerShell and the
// notification manager, tasks in the Task Scheduler folder "\Orvane\"
// ("contract-{id}"), both through the PowerShell scripts of powershell.h.
// Linux (desktop_linux.cc): desktop notifications over D-Bus (libnotify),
// and systemd user timers "orvane-contract-{id}.timer" with their service in
// the user's unit folder (systemd_units.h), started through
// `systemctl --user`; a machine without a running user systemd gets the
// unit files (picked up at the next login) and a clear error.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::notify {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows a title and a message. Throws with the reason when it cannot.
  virtual void toast(const std::string& title, const std::string& message) = 0;
  // Creates or replaces the task of a journal entry for its unlock time.
  // Throws NotifyError (or the system's error) when it cannot.
  virtual void schedule(const std::string& id, double unlock_at) = 0;
  // Removes the task of an entry; a missing task is no error. Throws only
  // when the system's tools cannot be started or do not answer in time.
  virtual void unschedule(const std::string& id) = 0;
  // The entry ids of the tasks of this data folder that exist now, each
  // once, sorted: the tasks are the user's, and a task of another folder or
  // another copy of the program, or one whose folder cannot be read back,
  // is never listed (task_folder.h); a name that is no entry id is left
  // out. Throws when the system cannot be asked.
  virtual std::vector<std::string> scheduled() = 0;
};

// The desktop in use: the system's unless a test installed another.
Desktop& desktop();
// Installs a desktop (nullptr: the system's again); returns the previous one.
Desktop* set_desktop(Desktop* d);
// The system's desktop of this platform.
Desktop& system_desktop();

// The name of the toast channel in delivery errors ("Windows: {error}").
std::string toast_label();
// The warnings of the journal routes when the task cannot be made or changed.
std::string schedule_warning(const std::string& message);
std::string reschedule_warning(const std::string& message);

// An entry id that may name a task or a file: 1 to 32 lower-case
// hexadecimal digits (the journal makes 10).
bool valid_entry_id(std::string_view id);

}  // namespace orv::notify
