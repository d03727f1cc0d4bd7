// Per-user programs folder, detached processes and the immediate exit on
// Windows.
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "core/platform/command_line.h"
#include "core/platform/platform.h"

namespace orv::platform {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The system's own text for an error code, in UTF-8.
std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string msg = n && text ? narrow(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

}  // namespace

std::filesystem::path per_user_programs_dir() {
  const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
  return std::filesystem::path(v ? v : L"") / L"Programs" / L"Orvane";
}

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{narrow(program.wstring())};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring command = widen(windows_command_line(all));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  constexpr DWORD kFlags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;  // 0x208
  static_assert(kFlags == 0x208);
  if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, kFlags, nullptr,
                      nullptr, &si, &pi)) {
    DWORD code = GetLastError();
    throw std::runtime_error(narrow(program.wstring()) + ": " + system_message(code));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

void exit_now(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);
}

}  // namespace orv::platform
