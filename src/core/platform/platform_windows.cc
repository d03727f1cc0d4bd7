// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
// clang-format on

#include <cctype>
#include <cstdio>
#include <cwctype>

#include "core/platform/paths.h"
#include "core/platform/platform.h"
#include "core/platform/wide_windows.h"

namespace orv::platform {

namespace {

HANDLE interrupt_event = nullptr;
// Set once the work the interrupt asked to end has ended.
HANDLE handled_event = nullptr;

// Windows gives a console close handler 5 s before it ends the process.
constexpr DWORD kCloseHoldMs = 4500;

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (interrupt_event != nullptr) ::SetEvent(interrupt_event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: the main thread ends the work
      // first.
      if (interrupt_event != nullptr) ::SetEvent(interrupt_event);
      if (handled_event != nullptr) ::WaitForSingleObject(handled_event, kCloseHoldMs);
      return TRUE;
    default:
      return FALSE;
  }
}

// Folder names compared as Windows does: letter case ignored, "/" and "\"
// the same, no trailing separator.
std::wstring folder_key(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  std::wstring s = (ec ? p : abs).lexically_normal().wstring();
  for (wchar_t& c : s) c = c == L'/' ? L'\\' : c;
  while (s.size() > 3 && s.back() == L'\\') s.pop_back();
  if (!s.empty()) ::CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

bool is_module_file(const std::filesystem::path& p) {
  std::wstring ext = p.extension().wstring();
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  return ext == L".dll" || ext == L".exe" || ext == L".pyd" || ext == L".sys" || ext == L".ocx";
}

}  // namespace

bool open_browser(const std::string& url) {
  std::wstring w = to_wide(url);
  auto rc = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return rc > 32;
}

std::optional<std::string> ui_language() {
  LANGID id = ::GetUserDefaultUILanguage();
  if (id == 0) return std::nullopt;
  switch (PRIMARYLANGID(id)) {
    case LANG_RUSSIAN:
      return "ru";
    case LANG_CHINESE:
      return "zh";
    default:
      break;
  }
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {0};
  if (::LCIDToLocaleName(MAKELCID(id, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return "en";
  std::string code;
  for (const wchar_t* c = name; *c != L'\0' && *c != L'-' && *c != L'_'; ++c)
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return code.empty() ? std::optional<std::string>("en") : code;
}

void remove_zone_marks(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // The data folder beside the executable holds no libraries, and the
    // browser profile in it holds thousands of files.
    if (it.depth() == 0 && it->path().filename() == L"data") {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || !is_module_file(it->path())) continue;
    std::wstring stream = it->path().wstring() + L":Zone.Identifier";
    ::DeleteFileW(stream.c_str());
  }
}

std::filesystem::path library_folder() { return exe_dir(); }

std::string os_description() {
  // GetVersionEx reports what the manifest allows; RtlGetVersion the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  if (fn == nullptr || fn(&v) != 0) return "Windows";
  return "Windows " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
         std::to_string(v.dwBuildNumber);
}

bool is_installed_build(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(dir / "orvane.installed", ec)) return true;
  std::filesystem::path base = local_app_data();
  return !base.empty() && folder_key(dir) == folder_key(base / L"Programs" / L"Orvane");
}

bool is_installed_build() { return is_installed_build(exe_dir()); }

bool is_package_managed(const std::filesystem::path&) { return false; }
bool is_package_managed() { return false; }
std::filesystem::path package_data_dir() { return local_app_data() / L"Orvane" / L"data"; }

std::string installer_file_name(const std::string& version) { return "Orvane Setup " + version + ".exe"; }

std::filesystem::path local_app_data() {
  PWSTR raw = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw)) &&
      raw != nullptr)
    out = std::filesystem::path(raw);
  ::CoTaskMemFree(raw);
  if (out.empty()) {
    if (auto env = env_path("LOCALAPPDATA")) out = *env;
  }
  return out;
}

std::filesystem::path temp_folder() {
  wchar_t buf[MAX_PATH + 2] = {0};
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH + 1) {
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec);
  }
  return std::filesystem::path(std::wstring(buf, n));
}

bool redirect_output(const std::filesystem::path& file) {
  std::fflush(stdout);
  std::fflush(stderr);
  // A program without a console has no standard streams to redirect; the
  // C run-time's streams are bound to the file either way.
  if (::_wfreopen(file.c_str(), L"ab", stdout) == nullptr) return false;
  if (::_wfreopen(file.c_str(), L"ab", stderr) == nullptr) return false;
  // The Windows C run-time has no line buffering (_IOLBF buffers fully):
  // unbuffered, so every completed line reaches the file at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

void prepare_for_interrupt() {
  // The program has no console of its own. Started from one without
  // redirected output, it joins that console, so that its lines show there
  // and Ctrl+C reaches it.
  if (::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    ::_wfreopen(L"CONOUT$", L"w", stdout);
    ::_wfreopen(L"CONOUT$", L"w", stderr);
  }
  interrupt_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  handled_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void interrupt_handled() {
  if (handled_event != nullptr) ::SetEvent(handled_event);
}

std::vector<std::string> process_threads() {
  std::vector<std::string> out;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  const DWORD me = ::GetCurrentProcessId();
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  // GetThreadDescription exists from Windows 10 1607 on; without it the
  // threads are listed by id alone.
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
  auto describe =
      k ? reinterpret_cast<GetDescription>(reinterpret_cast<void*>(::GetProcAddress(k, "GetThreadDescription")))
        : nullptr;
  for (BOOL more = ::Thread32First(snap, &e); more; more = ::Thread32Next(snap, &e)) {
    if (e.th32OwnerProcessID != me) continue;
    std::string line = std::to_string(e.th32ThreadID);
    HANDLE t = describe ? ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, e.th32ThreadID) : nullptr;
    if (t != nullptr) {
      PWSTR name = nullptr;
      if (SUCCEEDED(describe(t, &name)) && name != nullptr) {
        if (*name) line += " " + to_utf8(name);
        ::LocalFree(name);
      }
      ::CloseHandle(t);
    }
    out.push_back(line);
  }
  ::CloseHandle(snap);
  return out;
}

void wait_for_interrupt() {
  if (interrupt_event == nullptr) prepare_for_interrupt();
  ::WaitForSingleObject(interrupt_event, INFINITE);
}

}  // namespace orv::platform
