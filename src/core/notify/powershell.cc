#include "core/notify/powershell.h"

#include <map>

#include "core/notify/desktop.h"
#include "core/util/base64.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/strings.h"

namespace orv::notify {

namespace {

// A line that decodes one value passed as base64 into a variable.
std::string decoded(std::string_view variable, std::string_view value) {
  return "$" + std::string(variable) + " = [Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('" +
         b64(value) + "'))\n";
}

std::string utf16le(std::string_view utf8) {
  std::string out;
  auto unit = [&out](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (char32_t c : utf8_to_u32(utf8)) {
    if (c >= 0x10000) {
      unsigned v = static_cast<unsigned>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<unsigned>(c));
    }
  }
  return out;
}

constexpr std::string_view kStop = "$ErrorActionPreference = 'Stop'\n";

}  // namespace

std::string b64(std::string_view text) { return base64_encode(text); }

std::string encoded_command(std::string_view script) { return base64_encode(utf16le(script)); }

std::vector<std::string> powershell_arguments(std::string_view script) {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
          "Bypass",     "-EncodedCommand", encoded_command(script)};
}

std::string toast_script(std::string_view title, std::string_view message) {
  std::string s(kStop);
  s += decoded("title", title);
  s += decoded("message", message);
  s += "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
       "WindowsRuntime] | "
       "Out-Null\n";
  s += "[Windows.Data.Xml.Dom.XmlDocument, Windows.Data.Xml.Dom.XmlDocument, ContentType = WindowsRuntime] | "
       "Out-Null\n";
  s += "$t = [Security.SecurityElement]::Escape($title)\n";
  s += "$m = [Security.SecurityElement]::Escape($message)\n";
  s += "$xml = New-Object Windows.Data.Xml.Dom.XmlDocument\n";
  s += "$xml.LoadXml(\"<toast><visual><binding "
       "template='ToastGeneric'><text>$t</text><text>$m</text></binding>"
       "</visual><audio src='ms-winsoundevent:Notification.Default'/></toast>\")\n";
  s += "$toast = New-Object Windows.UI.Notifications.ToastNotification $xml\n";
  s += "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('" +
       std::string(TOAST_APP_ID) + "').Show($toast)\n";
  return s;
}

std::string schedule_script(std::string_view exe, std::string_view argument, std::string_view id,
                            std::string_view local_time) {
  std::string s(kStop);
  s += decoded("exe", exe);
  s += decoded("arg", argument);
  s += decoded("id", id);
  s += "$dir = Split-Path -Parent $exe\n";
  s += "$at = [datetime]::ParseExact('" + std::string(local_time) +
       "', 'yyyy-MM-ddTHH:mm:ss', [Globalization.CultureInfo]::InvariantCulture)\n";
  s += "$action = New-ScheduledTaskAction -Execute $exe -Argument $arg -WorkingDirectory $dir\n";
  s += "$trigger = New-ScheduledTaskTrigger -Once -At $at\n";
  s += "$settings = New-ScheduledTaskSettingsSet -StartWhenAvailable -AllowStartIfOnBatteries "
       "-DontStopIfGoingOnBatteries -ExecutionTimeLimit (New-TimeSpan -Minutes 5)\n";
  s += "Register-ScheduledTask -TaskPath '" + std::string(TASK_FOLDER) + "' -TaskName ('" +
       std::string(TASK_PREFIX) +
       "' + $id) -Action $action -Trigger $trigger -Settings $settings -Description '" +
       std::string(TASK_DESCRIPTION) + "' -Force | Out-Null\n";
  return s;
}

std::string unschedule_script(std::string_view id) {
  std::string s = decoded("id", id);
  s += "Unregister-ScheduledTask -TaskPath '" + std::string(TASK_FOLDER) + "' -TaskName ('" +
       std::string(TASK_PREFIX) + "' + $id) -Confirm:$false -ErrorAction SilentlyContinue\n";
  return s;
}

std::string list_tasks_script() {
  std::string s(kStop);
  // Get-ScheduledTask fails for a folder that does not exist yet (no task
  // was ever made): that is an empty list, not an error.
  s += "$tasks = @(Get-ScheduledTask -TaskPath '" + std::string(TASK_FOLDER) + "' -ErrorAction SilentlyContinue)\n";
  // The program and its arguments as base64 of their UTF-8 bytes: plain
  // ASCII whatever the console's code page, and no text can split a line.
  s += "function Enc([string]$text) { [Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes($text)) }\n";
  s += "foreach ($task in $tasks) { if ($task) {\n";
  s += "  $action = @($task.Actions)[0]\n";
  s += "  Write-Output ($task.TaskName + \"`t\" + (Enc $action.Execute) + \"`t\" + (Enc $action.Arguments))\n";
  s += "} }\n";
  return s;
}

std::vector<ListedTask> listed_tasks(std::string_view output) {
  std::map<std::string, ListedTask> tasks;
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string line = trim(std::string(output.substr(start, end - start)));
    start = end + 1;
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (fields.size() != 3 || fields[0].rfind(TASK_PREFIX, 0) != 0) continue;
    std::string id = fields[0].substr(TASK_PREFIX.size());
    auto exe = base64_decode(fields[1]);
    auto arguments = base64_decode(fields[2]);
    if (!valid_entry_id(id) || !exe || !arguments) continue;
    tasks[id] = ListedTask{id, *exe, *arguments};
  }
  std::vector<ListedTask> out;
  for (auto& [id, task] : tasks) out.push_back(std::move(task));
  return out;
}

std::optional<TaskTarget> listed_task_target(const ListedTask& task) {
  // The tasks this program makes run "--notify" alone: the notice run reads
  // the default folder of the executable.
  if (trim(task.arguments) != NOTICE_ARGUMENT || task.exe.empty()) return std::nullopt;
  return TaskTarget{utf8_path(task.exe), std::nullopt};
}

std::string task_time(double unlock_at) { return format_local_time(unlock_at, "%Y-%m-%dT%H:%M:%S"); }

}  // namespace orv::notify
