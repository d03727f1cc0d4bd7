// Where the running program lies, and paths held by the environment: the
// system's answers that the file helpers (core/util/fs.h) and the rest of
// this unit build on. paths_linux.cc and paths_windows.cc implement them.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace orv::platform {

// The running executable (Linux: /proc/self/exe; Windows: the module's file
// name); "orvane" ("orvane.exe") in the current folder when the system
// cannot tell.
std::filesystem::path exe_path();
// Its folder.
std::filesystem::path exe_dir();

// The path held by an environment variable (read as UTF-16 on Windows);
// nullopt when it is unset or empty.
std::optional<std::filesystem::path> env_path(const char* name);

}  // namespace orv::platform
