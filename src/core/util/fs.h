// Files: whole reads, the atomic write and appends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

namespace fs = std::filesystem;

// The whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> read_file(const fs::path& path);

// Writes bytes to "<path>.tmp", closes it and renames it over path, creating
// the parent folders first. A reader sees the old or the new file, never a
// half-written one. Throws std::system_error (or IoError) on failure; the
// previous file then stays as it was.
void write_file_atomic(const fs::path& path, std::string_view bytes);

// Same, through a temporary file of the caller's choosing (for writers that
// must not share one temporary name).
void write_file_atomic_via(const fs::path& path, const fs::path& tmp, std::string_view bytes);

// Opens path itself and writes into it (creating parents). An interrupted
// write leaves a damaged file, which its reader treats as missing.
void write_file_direct(const fs::path& path, std::string_view bytes);

// Appends bytes, creating the file and its parents. Throws on failure.
void append_file(const fs::path& path, std::string_view bytes);

// Modification time in Unix seconds, or nullopt when the file is missing.
std::optional<double> file_mtime(const fs::path& path);

// The running executable and its folder.
fs::path exe_path();
fs::path exe_dir();

}  // namespace orv
