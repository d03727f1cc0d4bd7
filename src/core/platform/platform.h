// The services of the operating system that the program uses, behind one
// interface. platform_linux.cc implements them for Linux desktops,
// platform_windows.cc for Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

// Opens an address in the user's default web browser without waiting for it.
// Returns false when no opener could be started.
bool open_browser(const std::string& url);

// The language of the user interface as a lower-case ISO 639 code ("ru",
// "zh", "uk", "en", ...), or nullopt when the system cannot tell.
// Linux reads LC_ALL, then LC_MESSAGES, then LANG (the first that is set and
// not empty); "C" and "POSIX" mean English. Windows asks for the user's
// default user-interface language (GetUserDefaultUILanguage) and names its
// primary language.
std::optional<std::string> ui_language();

// Removes the download zone marks (the Zone.Identifier stream) of the
// libraries and executables under a folder, recursively; the data folder
// directly inside it is not walked. Failures are ignored. Only Windows has
// zone marks; elsewhere this does nothing.
void remove_zone_marks(const std::filesystem::path& folder);

// The folder the installer lays the libraries in: Windows loads DLLs only
// from the executable's own folder; the Linux layout has lib/ beside it.
std::filesystem::path library_folder();

// The operating system's name, release and version as one text.
std::string os_description();

// True when the running executable is the installed build: the installer lays
// the marker file "orvane.installed" beside it, or (Windows) the executable
// lies in the per-user programs folder of the product,
// %LOCALAPPDATA%\Programs\Orvane, where the installer puts it. Development
// builds run from the build folder and have neither.
bool is_installed_build();
bool is_installed_build(const std::filesystem::path& exe_dir);

// True when the package manager installed this copy (Linux: the Debian
// package lays the marker "orvane.package" beside the executable in
// /opt/orvane). Such a copy is updated by the package manager, not by the
// program, and keeps its data in the user's own folder (package_data_dir()),
// as the program's folder is not the user's to write. Never true on Windows.
bool is_package_managed();
bool is_package_managed(const std::filesystem::path& exe_dir);
// The data folder of a package-managed copy: local_app_data()/orvane/data
// (~/.local/share/orvane/data), the same folder the per-user installation
// uses, so that settings and the journal stay when one replaces the other.
std::filesystem::path package_data_dir();

// The file name the updater saves the downloaded installer under, in the
// temporary folder: "Orvane Setup {version}.exe" on Windows,
// "Orvane-{version}-linux-x86_64.run" on Linux.
std::string installer_file_name(const std::string& version);

// The per-user programs folder the product's installer puts the program in,
// the only place it can update itself. Windows: %LOCALAPPDATA%\Programs\Orvane
// (LOCALAPPDATA counted as empty when unset). Linux: $XDG_DATA_HOME/orvane,
// or ~/.local/share/orvane when XDG_DATA_HOME is unset, empty or relative.
std::filesystem::path per_user_programs_dir();

// Starts a program with arguments as a process of its own and returns
// without waiting for it: detached from this program's console, in a new
// process group, inheriting no handles (Windows: creation flags 0x208,
// DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP; Linux: a new session with its
// standard streams on /dev/null, the file first made executable by its
// owner, as a downloaded file arrives without that bit). Throws
// std::runtime_error with the system's message when the program cannot be
// started.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Ends the whole process at once with the exit code, without any clean-up:
// no destructors, no handlers, no waiting for other threads.
[[noreturn]] void exit_now(int code);

// The per-user application data folder: LOCALAPPDATA on Windows (through the
// known-folder API, the environment variable when that fails),
// XDG_DATA_HOME or ~/.local/share on Linux. Empty when none can be found.
std::filesystem::path local_app_data();
// The system's temporary folder.
std::filesystem::path temp_folder();

// Sends the process's standard output and standard error to the end of a
// file for the rest of the run, every line reaching the file as it is
// written. Returns false when the file cannot be opened.
bool redirect_output(const std::filesystem::path& file);

// Ctrl+C and termination requests: call prepare_for_interrupt before any
// thread starts, then wait_for_interrupt blocks the calling thread until one
// arrives. On Windows, prepare_for_interrupt also joins the console the
// program was started from, when its output goes nowhere else.
void prepare_for_interrupt();
void wait_for_interrupt();
// Says that the work an interrupt asked to end has ended. Windows ends the
// process as soon as a console close, log-off or shut-down handler returns,
// so the handler holds the close (up to a few seconds) until this is said;
// nothing on Linux.
void interrupt_handled();

// The threads of this process, one line each ("<id> <name>" where the
// system names them), for the test that none outlives the end.
std::vector<std::string> process_threads();

}  // namespace orv::platform
