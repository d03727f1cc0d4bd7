// The error log of the installed build: errors.log in the data folder.
#pragma once

#include <cstdint>
#include <filesystem>

namespace orv::server {

// A file larger than this at start is set aside as errors.log.old.
inline constexpr std::uintmax_t ERROR_LOG_LIMIT = 2097152;

// Rotates errors.log when it is larger than the limit, opens it for
// appending, writes the start header "===== запуск {time} =====" and sends
// the process's standard output and standard error to it, line-buffered.
// Returns false when any step failed (the program then runs without a log).
bool open_error_log(const std::filesystem::path& data_dir);

// Only the rotation, for tests: renames errors.log to errors.log.old when its
// size is greater than the limit. Returns true when it rotated.
bool rotate_error_log(const std::filesystem::path& data_dir);

}  // namespace orv::server
