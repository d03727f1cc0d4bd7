// Showing a file in the user's file manager, selected.
#pragma once

#include <filesystem>

namespace orv::platform {

// Asks the file manager to show the file selected. Windows: Explorer with
// "/select," and the path, not waited for. Linux: the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems, through gdbus, whose answer is
// waited for at most 5 s), else the file's folder through xdg-open, which
// hands the folder over and returns. Every failure is ignored.
void show_in_file_manager(const std::filesystem::path& file);

}  // namespace orv::platform
