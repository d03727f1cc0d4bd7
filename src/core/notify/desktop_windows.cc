// Windows: toasts and scheduled tasks through Windows PowerShell, with the
// scripts of powershell.h passed as -EncodedCommand.
#include <windows.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/notify/desktop.h"
#include "core/notify/powershell.h"
#include "core/notify/task_folder.h"
#include "core/platform/command_line.h"
#include "core/platform/wide_windows.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/strings.h"

namespace orv::notify {

namespace {

constexpr double kPowerShellTimeout = 30;
static_assert(CREATE_NO_WINDOW == 0x08000000);

void read_all(HANDLE pipe, std::string* into) {
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0)
    if (into->size() < 65536) into->append(buf, got);
}

// PowerShell writes in the console's OEM code page.
std::string from_oem(const std::string& bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return platform::to_utf8(wide);
}

std::string first_chars(const std::string& text, size_t n) {
  std::u32string u = utf8_to_u32(text);
  if (u.size() > n) u.resize(n);
  return u32_to_utf8(u);
}

// `_ps`: runs a script and returns its standard output. A non-zero exit code
// is a NotifyError with PowerShell's own message (its first 300 characters);
// at the time limit the process is killed and the call fails; a PowerShell
// that cannot be started passes the system's error.
std::string run_powershell(std::string_view script, double timeout = kPowerShellTimeout) {
  std::vector<std::string> args = powershell_arguments(script);
  args.insert(args.begin(), "powershell");
  std::wstring command = platform::to_wide(platform::windows_command_line(args));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
  if (!CreatePipe(&out_r, &out_w, &inherit, 0) || !CreatePipe(&err_r, &err_w, &inherit, 0))
    throw std::system_error(static_cast<int>(GetLastError()), platform::windows_category(), "CreatePipe");
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  // Only these three handles reach PowerShell, also when other threads
  // start processes at the same time.
  HANDLE handles[3] = {out_w, err_w, null_in};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_bytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                            nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in;
  si.StartupInfo.hStdOutput = out_w;
  si.StartupInfo.hStdError = err_w;
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(list);
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (!started) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    throw std::system_error(static_cast<int>(start_error), platform::windows_category(), "powershell");
  }
  std::string out, err;
  std::thread out_reader(read_all, out_r, &out);
  std::thread err_reader(read_all, err_r, &err);
  DWORD waited = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeout * 1000));
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  out_reader.join();
  err_reader.join();
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(out_r);
  CloseHandle(err_r);
  if (waited != WAIT_OBJECT_0)
    throw std::runtime_error("PowerShell не ответил за " + std::to_string(static_cast<int>(timeout)) + " с");
  if (code != 0) {
    std::string message = trim(from_oem(err));
    if (message.empty()) message = trim(from_oem(out));
    if (message.empty()) message = "PowerShell error";
    throw NotifyError(first_chars(message, 300));
  }
  return from_oem(out);
}

constexpr const char* kNoToast =
    "Windows не показал уведомление (PowerShell не смог его отправить), а Telegram, если он подключён, его получает";
constexpr const char* kNoTask = "PowerShell не смог её зарегистрировать";

// Runs a script whose failure the trader reads as `failure`: what PowerShell
// or the system said goes to the error log under `where`.
std::string run_powershell_or(std::string_view script, std::string_view where, const char* failure) {
  try {
    return run_powershell(script);
  } catch (const std::exception& e) {
    log_failure(where, e);
    throw NotifyError(failure);
  }
}

class WindowsDesktop : public Desktop {
 public:
  void toast(const std::string& title, const std::string& message) override {
    run_powershell_or(toast_script(title, message), "desktop notice", kNoToast);
  }

  void schedule(const std::string& id, double unlock_at) override {
    if (!valid_entry_id(id)) throw NotifyError("неверный номер записи журнала");
    run_powershell_or(schedule_script(path_utf8(exe_path()), std::string(NOTICE_ARGUMENT), id, task_time(unlock_at)), "scheduled task",
                      kNoTask);
  }

  void unschedule(const std::string& id) override {
    if (!valid_entry_id(id)) return;  // no task can have such a name
    try {
      run_powershell(unschedule_script(id));
    } catch (const NotifyError&) {
      // PowerShell ended with an error: nothing to remove.
    }
  }

  std::vector<std::string> scheduled() override {
    // The task folder is the user's, shared by every copy of the program:
    // only the tasks of this data folder count (task_folder.h).
    std::vector<std::string> ours;
    for (const ListedTask& task : listed_tasks(run_powershell(list_tasks_script()))) {
      std::optional<TaskTarget> target = listed_task_target(task);
      if (target && task_of_this_folder(*target)) ours.push_back(task.id);
    }
    return ours;
  }
};

}  // namespace

Desktop& system_desktop() {
  static WindowsDesktop d;
  return d;
}

std::string toast_label() { return "Windows"; }

std::string schedule_warning(const std::string& message) {
  return "Не удалось создать задачу в планировщике Windows: " + message +
         ". Уведомление придёт, когда программа будет открыта.";
}

std::string reschedule_warning(const std::string& message) {
  return "Не удалось обновить задачу в планировщике: " + message;
}

}  // namespace orv::notify
