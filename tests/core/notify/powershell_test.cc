// The PowerShell scripts of the toast and the scheduled tasks, read back
// from the base64 PowerShell is given.
#include "core/notify/powershell.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/util/base64.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "support/python.h"

namespace orv::notify {
namespace {

// The script back from -EncodedCommand: base64, then UTF-16LE.
std::string script_of(const std::vector<std::string>& args) {
  EXPECT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-EncodedCommand"}));
  auto bytes = base64_decode(args.back());
  EXPECT_TRUE(bytes && bytes->size() % 2 == 0);
  std::u32string text;
  for (size_t i = 0; bytes && i + 1 < bytes->size(); i += 2) {
    char32_t u = static_cast<unsigned char>((*bytes)[i]) | (static_cast<unsigned char>((*bytes)[i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes->size()) {
      char32_t low =
          static_cast<unsigned char>((*bytes)[i + 2]) | (static_cast<unsigned char>((*bytes)[i + 3]) << 8);
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    text.push_back(u);
  }
  return u32_to_utf8(text);
}

// Every value decoded inside the script, by its variable, in order.
std::vector<std::pair<std::string, std::string>> decoded_values(const std::string& script) {
  std::vector<std::pair<std::string, std::string>> out;
  std::regex line(
      R"re(\$(\w+) = \[Text\.Encoding\]::UTF8\.GetString\(\[Convert\]::FromBase64String\('([A-Za-z0-9+/=]*)'\)\))re");
  for (std::sregex_iterator it(script.begin(), script.end(), line), end; it != end; ++it)
    out.emplace_back((*it)[1], base64_decode((*it)[2].str()).value_or("(not base64)"));
  return out;
}

// Outside values that would do harm if they stood in a script in clear.
const std::string kTitle = "Выпало: ★ Нож' $(Remove-Item C:\\*) \"`n <b>&amp;";
const std::string kMessage = "Строка 1\nСтрока 2 ' ; exit 1 # 😀";

TEST(PowerShellScripts, TheToastCarriesBothTextsOnlyAsBase64) {
  std::string script = script_of(powershell_arguments(toast_script(kTitle, kMessage)));
  EXPECT_EQ(decoded_values(script),
            (std::vector<std::pair<std::string, std::string>>{{"title", kTitle}, {"message", kMessage}}));
  for (const char* clear : {"Выпало", "Remove-Item", "exit 1", "Строка"})
    EXPECT_EQ(script.find(clear), std::string::npos) << clear;
  // The encoding as .NET reads it: Python's base64 of the UTF-16LE text.
  EXPECT_EQ(
      encoded_command(script),
      test::run_python(
          "import "
          "sys,base64\nsys.stdout.write(base64.b64encode(sys.stdin.read().encode('utf-16-le')).decode())",
          script));
  for (const char* part : {
           "$ErrorActionPreference = 'Stop'",
           "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
           "WindowsRuntime]",
           "[Windows.Data.Xml.Dom.XmlDocument, Windows.Data.Xml.Dom.XmlDocument, ContentType = "
           "WindowsRuntime]",
           "$t = [Security.SecurityElement]::Escape($title)",
           "$m = [Security.SecurityElement]::Escape($message)",
           "<toast><visual><binding template='ToastGeneric'><text>$t</text><text>$m</text></binding></visual>"
           "<audio src='ms-winsoundevent:Notification.Default'/></toast>",
           "New-Object Windows.UI.Notifications.ToastNotification $xml",
           "CreateToastNotifier('{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell."
           "exe').Show($toast)",
       })
    EXPECT_NE(script.find(part), std::string::npos) << part;
}

TEST(PowerShellScripts, TheTaskRunsTheProgramOnceAtTheUnlockTime) {
  const std::string exe = "C:\\Users\\Анна O'Neil\\AppData\\Local\\Programs\\Orvane\\orvane.exe";
  std::string script =
      script_of(powershell_arguments(schedule_script(exe, "--notify", "0a1b2c3d4e", "2025-03-12T14:07:05")));
  EXPECT_EQ(decoded_values(script), (std::vector<std::pair<std::string, std::string>>{
                                        {"exe", exe}, {"arg", "--notify"}, {"id", "0a1b2c3d4e"}}));
  EXPECT_EQ(script.find("O'Neil"), std::string::npos);
  EXPECT_EQ(script.find("0a1b2c3d4e"), std::string::npos);
  std::vector<std::string> steps = {
      "$ErrorActionPreference = 'Stop'",
      "$dir = Split-Path -Parent $exe",
      "$at = [datetime]::ParseExact('2025-03-12T14:07:05', 'yyyy-MM-ddTHH:mm:ss', "
      "[Globalization.CultureInfo]::InvariantCulture)",
      "$action = New-ScheduledTaskAction -Execute $exe -Argument $arg -WorkingDirectory $dir",
      "$trigger = New-ScheduledTaskTrigger -Once -At $at",
      "$settings = New-ScheduledTaskSettingsSet -StartWhenAvailable -AllowStartIfOnBatteries "
      "-DontStopIfGoingOnBatteries "
      "-ExecutionTimeLimit (New-TimeSpan -Minutes 5)",
      "Register-ScheduledTask -TaskPath '\\Orvane\\' -TaskName ('contract-' + $id) -Action $action -Trigger "
      "$trigger "
      "-Settings $settings -Description 'Orvane: уведомить, что скин из контракта можно продавать' -Force | "
      "Out-Null",
  };
  size_t at = 0;
  for (const std::string& step : steps) {
    size_t found = script.find(step, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << step;
    if (found != std::string::npos) at = found + step.size();
  }

  std::string removal = script_of(powershell_arguments(unschedule_script("0a1b2c3d4e")));
  EXPECT_EQ(decoded_values(removal),
            (std::vector<std::pair<std::string, std::string>>{{"id", "0a1b2c3d4e"}}));
  EXPECT_NE(
      removal.find(
          "Unregister-ScheduledTask -TaskPath '\\Orvane\\' -TaskName ('contract-' + $id) -Confirm:$false "
          "-ErrorAction SilentlyContinue"),
      std::string::npos)
      << removal;
  EXPECT_EQ(removal.find("'Stop'"), std::string::npos) << "a missing task is no error";
}

// The listing of the tasks at start: each task of the folder with what it
// runs, a folder never made being an empty list. Only "contract-{id}" names
// with an entry id count, and only a task that runs the notice run alone
// says which executable's folder it serves; the rest are not the program's.
TEST(PowerShellScripts, TheTaskListSaysWhatEachTaskRunsAndOnlyTheProgramsOwnCount) {
  std::string script = script_of(powershell_arguments(list_tasks_script()));
  EXPECT_TRUE(decoded_values(script).empty());
  std::vector<std::string> steps = {
      "$ErrorActionPreference = 'Stop'",
      "$tasks = @(Get-ScheduledTask -TaskPath '\\Orvane\\' -ErrorAction SilentlyContinue)",
      "function Enc([string]$text) { [Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes($text)) }",
      "$action = @($task.Actions)[0]",
      "Write-Output ($task.TaskName + \"`t\" + (Enc $action.Execute) + \"`t\" + (Enc $action.Arguments))",
  };
  size_t at = 0;
  for (const std::string& step : steps) {
    size_t found = script.find(step, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << script;
    if (found != std::string::npos) at = found + step.size();
  }
  EXPECT_EQ(script.find("Unregister"), std::string::npos);

  const std::string exe = "C:\\Users\\Иван\\Orvane\\orvane.exe";
  auto line = [](const std::string& name, const std::string& program, const std::string& arguments) {
    return name + "\t" + b64(program) + "\t" + b64(arguments) + "\r\n";
  };
  std::string output = line("contract-0a1b2c3d4e", exe, "--notify") +
                       line("contract-00000000ff", "D:\\Other\\orvane.exe", " --notify ") +
                       line("contract-0000000abc", exe, "--notify --something-else") +
                       line("contract-ABC", exe, "--notify") + line("contract-", exe, "--notify") +
                       line("other-0a1b", exe, "--notify") + line("contract-0a1b/../x", exe, "--notify") +
                       "contract-0000000def\t" + b64(exe) + "\r\n" +          // two fields
                       "contract-0000000fed\t" + b64(exe) + "\t!!\r\n" +      // not base64
                       line("contract-0a1b2c3d4e", exe, "--notify");          // twice
  std::vector<ListedTask> tasks = listed_tasks(output);
  std::vector<std::string> ids;
  for (const ListedTask& t : tasks) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"00000000ff", "0000000abc", "0a1b2c3d4e"}));
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[2].exe, exe);
  EXPECT_TRUE(listed_tasks("").empty());

  auto ours = listed_task_target(tasks[2]);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->exe, utf8_path(exe));
  EXPECT_FALSE(ours->folder) << "a task names no folder: its run reads the executable's";
  EXPECT_TRUE(listed_task_target(tasks[0])) << "another copy's task says so; task_folder decides";
  EXPECT_FALSE(listed_task_target(tasks[1])) << "other arguments: not a task this program made";
}

TEST(PowerShellScripts, TheUnlockTimeIsLocalTimeToTheSecond) {
  const char* tz = std::getenv("TZ");
  std::string saved = tz ? tz : "";
  ::setenv("TZ", "Europe/Moscow", 1);
  ::tzset();
  EXPECT_EQ(task_time(1741777625.9), "2025-03-12T14:07:05");  // 11:07:05.9 UTC
  tz ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace orv::notify
