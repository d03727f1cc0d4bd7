// Files: whole reads, the atomic write and appends.
//
// fs_linux.cc works on POSIX descriptors; fs_windows.cc opens every file by
// its UTF-16 name (a user or folder name in Cyrillic works). Paths travel as
// std::filesystem::path; text that names a path is UTF-8 (utf8_path,
// path_utf8).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/paths.h"

namespace orv {

namespace fs = std::filesystem;

// The whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> read_file(const fs::path& path);

// Writes bytes to "<path>.tmp", closes it and renames it over path, creating
// the parent folders first. A reader sees the old or the new file, never a
// half-written one. Throws std::system_error (or IoError) on failure; the
// previous file then stays as it was.
void write_file_atomic(const fs::path& path, std::string_view bytes);

// Same, for a file that holds secrets (keys, tokens): on Linux the temporary
// file and the result are readable and writable by the owner only (0600,
// whatever the umask). Windows files take the per-user folder's ACL.
void write_file_private(const fs::path& path, std::string_view bytes);

// Makes an existing file readable by its owner only (0600 on Linux; nothing
// on Windows). False when that failed.
bool restrict_to_owner(const fs::path& path);

// Creates a folder and its missing parents; on Linux every folder it
// creates is open to the owner only (0700, whatever the umask). Every
// folder the file helpers create goes through it.
void create_private_dirs(const fs::path& dir);

// Same, through a temporary file of the caller's choosing (for writers that
// must not share one temporary name).
void write_file_atomic_via(const fs::path& path, const fs::path& tmp, std::string_view bytes);

// Opens path itself and writes into it (creating parents). An interrupted
// write leaves a damaged file, which its reader treats as missing.
void write_file_direct(const fs::path& path, std::string_view bytes);

// Appends bytes, creating the file and its parents. Throws on failure.
void append_file(const fs::path& path, std::string_view bytes);

// Moves a stored file that cannot be read out of the way, to
// "<name>.damaged-YYYYmmdd-HHMMSS" beside it, with a line in the error log
// naming `what` and the new name, so that the next write cannot destroy what
// it held. Returns the new path; nullopt when the file is missing or cannot
// be moved (the failure is logged too).
std::optional<fs::path> set_aside_damaged(const fs::path& path, std::string_view what);

// Modification time in Unix seconds on the program clock's scale
// (Clock::from_system), or nullopt when the file is missing.
std::optional<double> file_mtime(const fs::path& path);

// A path as UTF-8 text, and back, the same on every system (path::string()
// uses the ANSI code page on Windows).
inline std::string path_utf8(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
inline fs::path utf8_path(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The running executable and its folder, and the path held by an
// environment variable (core/platform/paths.h).
inline fs::path exe_path() { return platform::exe_path(); }
inline fs::path exe_dir() { return platform::exe_dir(); }
inline std::optional<fs::path> env_path(const char* name) { return platform::env_path(name); }

}  // namespace orv
