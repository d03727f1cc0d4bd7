#include "core/notify/task_folder.h"

#include <system_error>

#include "core/data/data_dir.h"
#include "core/util/fs.h"

namespace orv::notify {

namespace {

std::filesystem::path normal_absolute(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  if (ec) a = p;
  a = a.lexically_normal();
  // "C:\x\data\" and "C:\x\data" are one folder.
  if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
  return a;
}

}  // namespace

bool same_place(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  return same_spelling(normal_absolute(a), normal_absolute(b));
}

bool task_of_folder(const TaskTarget& task, const std::filesystem::path& ours, const std::filesystem::path& our_exe,
                    const std::filesystem::path& our_default) {
  if (task.folder) return same_place(*task.folder, ours);
  return same_place(task.exe, our_exe) && same_place(our_default, ours);
}

bool task_of_this_folder(const TaskTarget& task) {
  return task_of_folder(task, data_dir(), exe_path(), executable_data_dir());
}

}  // namespace orv::notify
