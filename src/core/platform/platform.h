// The services of the operating system that the program uses, behind one
// interface. platform_linux.cc implements them for Linux desktops; the
// Windows build has its own file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orv::platform {

// Opens an address in the user's default web browser without waiting for it.
// Returns false when no opener could be started.
bool open_browser(const std::string& url);

// The language of the user interface as a lower-case ISO 639 code ("ru",
// "zh", "uk", "en", ...), or nullopt when the system cannot tell.
// Linux reads LC_ALL, then LC_MESSAGES, then LANG (the first that is set and
// not empty); "C" and "POSIX" mean English.
std::optional<std::string> ui_language();

// Removes the download zone marks of the libraries and executables under a
// folder. Only Windows has zone marks; elsewhere this does nothing.
void remove_zone_marks(const std::filesystem::path& folder);

// The operating system's name, release and version as one text.
std::string os_description();

// True when the running executable is the installed build: the installer lays
// the marker file "orvane.installed" beside it. Development builds run from
// the build folder and have no marker.
bool is_installed_build();
bool is_installed_build(const std::filesystem::path& exe_dir);

}  // namespace orv::platform
