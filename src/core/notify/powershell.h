// The Windows PowerShell scripts of the notices, built as text: the toast,
// and the scheduled task that starts `orvane --notify` at an unlock time.
//
// No value from outside stands in a script in clear: each is passed as
// base64 of its UTF-8 bytes and decoded inside the script
// ([Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('...'))),
// and the script itself is handed to PowerShell as base64 of its UTF-16LE
// text (-EncodedCommand). Every script stops at its first error
// ($ErrorActionPreference = 'Stop'), so a failing cmdlet ends PowerShell
// with a non-zero exit code and its message.
//
// Pure functions: the Windows build runs the scripts (desktop_windows.cc);
// tests read them back from their base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/notify/task_folder.h"

namespace orv::notify {

// PowerShell starts with the process creation flag CREATE_NO_WINDOW
// (0x08000000, the system's own constant): no console window.
// The scheduled tasks' folder and the prefix of their names.
inline constexpr std::string_view TASK_FOLDER = "\\Orvane\\";
inline constexpr std::string_view TASK_PREFIX = "contract-";
// The arguments of the program a task starts.
inline constexpr std::string_view NOTICE_ARGUMENT = "--notify";
inline constexpr std::string_view TASK_DESCRIPTION =
    "Orvane: уведомить, что скин из контракта можно продавать";
// The application identity that shows the toasts: the system's Windows
// PowerShell (the program registers none of its own).
inline constexpr std::string_view TOAST_APP_ID =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// `_b64`: base64 of the text's UTF-8 bytes.
std::string b64(std::string_view text);

// The script as base64 of its UTF-16LE text, for -EncodedCommand.
std::string encoded_command(std::string_view script);

// The arguments of `powershell` for a script: -NoProfile -NonInteractive
// -ExecutionPolicy Bypass -EncodedCommand <base64>.
std::vector<std::string> powershell_arguments(std::string_view script);

// The toast of a title and a message: the generic toast template with the
// two texts (XML-escaped inside the script) and the default sound.
std::string toast_script(std::string_view title, std::string_view message);

// Registers (replacing one of the same name) the task "\Orvane\contract-{id}"
// that runs `exe` with the argument text in the executable's folder, once at
// `local_time` ("2025-03-12T14:07:05", read back with ParseExact in the
// invariant culture), starting when available, on batteries too, stopped
// after 5 minutes.
std::string schedule_script(std::string_view exe, std::string_view argument, std::string_view id,
                            std::string_view local_time);

// Removes the task of an entry; a missing one is no error.
std::string unschedule_script(std::string_view id);

// Writes a line for every task in the folder "\Orvane\": its name, the
// program of its first action and that action's arguments, tab-separated,
// the last two as base64 of their UTF-8 bytes; a missing folder lists
// nothing. Any other failure ends PowerShell with an error.
std::string list_tasks_script();

struct ListedTask {
  std::string id;         // the entry id of the name "contract-{id}"
  std::string exe;        // the program it runs (UTF-8)
  std::string arguments;  // its arguments, as one text
};
// The tasks of list_tasks_script's output whose name is "contract-" and an
// entry id, each once (the last line of a name), sorted by id; a line that
// is not three fields, or whose fields do not decode, is left out.
std::vector<ListedTask> listed_tasks(std::string_view output);
// What a listed task runs, for task_folder.h: the executable, naming no
// folder, when its arguments are the notice run's alone; none for any other
// task, which this program did not make.
std::optional<TaskTarget> listed_task_target(const ListedTask& task);

// The unlock time in local time as "yyyy-MM-ddTHH:mm:ss" (the fraction of
// the second dropped).
std::string task_time(double unlock_at);

}  // namespace orv::notify
