// Whose a hold-expiry task is.
//
// The tasks belong to the user, not to a data folder: every copy of the
// program the user runs, on whatever data folder, makes its timers in the
// same systemd user folder (Linux) or its tasks in the same task folder
// "\Orvane\" (Windows). A task is this program's own only when the data
// folder its notice run would read is this program's data folder:
//   - the folder the task names (a systemd unit's ORVN_DATA_DIR), or
//   - naming none, the default folder of the executable it runs (`data`
//     beside it, or the user's folder of an installed copy), which is known
//     only for this executable: a task of another executable that names no
//     folder is never this program's.
// Anything the program cannot read back (no service file, other arguments)
// is someone else's: the program leaves it alone.
#pragma once

#include <filesystem>
#include <optional>

namespace orv::notify {

struct TaskTarget {
  std::filesystem::path exe;                    // what the task runs
  std::optional<std::filesystem::path> folder;  // the data folder it names, if any
};

// Whether a task with this target is of the folder `ours`, for a program
// that is `our_exe` with the default folder `our_default`. Pure.
bool task_of_folder(const TaskTarget& task, const std::filesystem::path& ours, const std::filesystem::path& our_exe,
                    const std::filesystem::path& our_default);
// The same for this process: data_dir(), exe_path(), executable_data_dir().
bool task_of_this_folder(const TaskTarget& task);

// Whether two paths name the same file or folder: the same one on disk when
// both exist, else the same absolute, normalized path (on Windows in any
// letter case, with either slash).
bool same_place(const std::filesystem::path& a, const std::filesystem::path& b);

// Two absolute, normalized paths spelled alike: exactly on Linux, in any
// letter case on Windows (task_folder_linux.cc, task_folder_windows.cc).
bool same_spelling(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orv::notify
