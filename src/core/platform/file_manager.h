// Showing a file in the user's file manager, selected.
#pragma once

#include <filesystem>

namespace orv::platform {

// Asks the file manager to show the file selected, without waiting for it.
// Windows: Explorer with "/select," and the path. Linux: the file manager
// over D-Bus (org.freedesktop.FileManager1.ShowItems, through gdbus), else
// the file's folder through xdg-open. Every failure is ignored.
void show_in_file_manager(const std::filesystem::path& file);

}  // namespace orv::platform
