#include "core/notify/task_folder.h"

namespace orv::notify {

bool same_spelling(const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() == b.native(); }

}  // namespace orv::notify
