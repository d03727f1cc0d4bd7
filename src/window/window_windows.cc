// The window on Windows: Microsoft Edge in app mode (a window with the page
// alone, no tabs or address bar) with a profile of its own in the data
// folder, so its browser process is ours alone and lives exactly as long as
// the window. The program waits for that process; a job object closes the
// window when the program ends first.
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "core/data/data_dir.h"
#include "core/platform/wide_windows.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "window/window.h"

namespace orv::window {

namespace {

namespace fs = std::filesystem;

// An Edge that ends this fast with success handed the page to another Edge
// process (one already open on the same profile) and shows no window of ours.
constexpr double kHandOffSeconds = 2.0;

std::optional<fs::path> registered_edge(HKEY root) {
  wchar_t buf[MAX_PATH * 2] = {0};
  DWORD size = sizeof buf;
  LSTATUS rc = ::RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
                              nullptr, RRF_RT_REG_SZ, nullptr, buf, &size);
  if (rc != ERROR_SUCCESS || buf[0] == L'\0') return std::nullopt;
  return fs::path(buf);
}

// ORVN_EDGE when set; else where Edge registers itself; else its usual
// folders.
std::optional<fs::path> find_edge() {
  if (auto p = env_path("ORVN_EDGE")) return p;
  std::error_code ec;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (auto p = registered_edge(root); p && fs::is_regular_file(*p, ec)) return p;
  for (const char* base : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto dir = env_path(base);
    if (!dir) continue;
    fs::path p = *dir / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::wstring quote(const std::wstring& s) { return L"\"" + s + L"\""; }

struct Owned {
  HANDLE h = nullptr;
  ~Owned() {
    if (h != nullptr) ::CloseHandle(h);
  }
};

}  // namespace

void run_window(const WindowOptions& options) {
  auto edge = find_edge();
  if (!edge) throw std::runtime_error("Microsoft Edge not found");
  fs::path profile = data_dir() / L"edge";
  std::error_code ec;
  fs::create_directories(profile, ec);

  std::wstring cmd = quote(edge->wstring()) + L" --app=" + quote(platform::to_wide(options.url)) +
                     L" --user-data-dir=" + quote(profile.wstring()) + L" --window-size=" +
                     std::to_wstring(options.width) + L"," + std::to_wstring(options.height) +
                     L" --no-first-run --no-default-browser-check";

  // The window goes when the program goes: Edge runs in a job that ends with
  // our last handle to it.
  Owned job;
  job.h = ::CreateJobObjectW(nullptr, nullptr);
  if (job.h != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  double started = orv::clock().now();
  if (!::CreateProcessW(edge->c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &si, &pi))
    throw std::runtime_error("Microsoft Edge did not start: " + platform::error_text(::GetLastError()));
  Owned process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  if (job.h != nullptr) ::AssignProcessToJobObject(job.h, pi.hProcess);
  ::ResumeThread(pi.hThread);

  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  if (code != 0) throw std::runtime_error("Microsoft Edge ended with code " + std::to_string(code));
  if (orv::clock().now() - started < kHandOffSeconds)
    throw std::runtime_error("Microsoft Edge closed at once without a window");
}

void message_box(const std::string& text, const std::string& caption) {
  // Style 64: the information icon and a single OK button.
  ::MessageBoxW(nullptr, platform::to_wide(text).c_str(), platform::to_wide(caption).c_str(), 64);
}

void error_box(const std::string& text, const std::string& caption) {
  ::MessageBoxW(nullptr, platform::to_wide(text).c_str(), platform::to_wide(caption).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace orv::window
