// Where the program keeps its files.
//
// The data folder is `data` beside the executable; a copy installed by the
// package manager keeps it in the user's folder instead
// (platform::package_data_dir()). The environment variable
// ORVN_DATA_DIR points it elsewhere (tests, the demo); ORVN_STATIC_DIR does
// the same for the folder of the page and the translation table.
// Writers create the data folder on demand; readers treat a missing folder
// like a missing file.
#pragma once

#include <filesystem>
#include <string_view>

namespace orv {

std::filesystem::path data_dir();
// The folder this executable uses when nothing points it elsewhere (no
// ORVN_DATA_DIR, no test's folder): `data` beside it, or the user's folder
// of a copy the package manager installed.
std::filesystem::path executable_data_dir();
// A file in the data folder.
std::filesystem::path data_path(std::string_view name);
// The folder that holds index.html and i18n.json.
std::filesystem::path static_dir();

// Removes "*.tmp" files older than a minute from the data folder: what an
// interrupted atomic write left behind. A younger one may belong to a write
// in progress (a due-notice run writing the journal) and stays.
void remove_stray_temporaries();
// The same for the program that holds the data folder's lock (no other
// program of this folder runs): every temporary file goes, whatever its age;
// the journal's, which a due-notice run may be writing, under the journal's
// file lock.
void remove_all_temporaries();

// Tests: replace both folders for the rest of the process (empty restores
// the environment's choice).
void set_data_dir(const std::filesystem::path& dir);
void set_static_dir(const std::filesystem::path& dir);

}  // namespace orv
