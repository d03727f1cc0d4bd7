// A stand-in for Windows PowerShell in the task tests under Wine, whose own
// powershell.exe is a stub that prints nothing. It reads the script of
// -EncodedCommand (base64 of UTF-16LE text), appends it to
// FAKE_POWERSHELL_LOG after a line "----", and answers a task listing
// (a script with Get-ScheduledTask) with the file FAKE_POWERSHELL_TASKS.
// Self-contained and linked statically: the tests copy it to a folder of
// their own as powershell.exe.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string base64_bytes(const std::wstring& text) {
  auto value = [](wchar_t c) -> int {
    if (c >= L'A' && c <= L'Z') return c - L'A';
    if (c >= L'a' && c <= L'z') return c - L'a' + 26;
    if (c >= L'0' && c <= L'9') return c - L'0' + 52;
    if (c == L'+') return 62;
    if (c == L'/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (wchar_t c : text) {
    int v = value(c);
    if (v < 0) continue;  // padding
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string utf8(const std::wstring& wide) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t buf[1024];
  DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
  return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  std::string bytes = base64_bytes(argv[argc - 1]);
  ::LocalFree(argv);
  std::wstring wide(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  std::string script = utf8(wide);
  std::wstring log = env(L"FAKE_POWERSHELL_LOG");
  if (!log.empty()) {
    if (FILE* f = _wfopen(log.c_str(), L"ab")) {
      std::string entry = "----\n" + script;
      std::fwrite(entry.data(), 1, entry.size(), f);
      std::fclose(f);
    }
  }
  std::wstring tasks = env(L"FAKE_POWERSHELL_TASKS");
  if (script.find("Get-ScheduledTask") != std::string::npos && !tasks.empty()) {
    if (FILE* f = _wfopen(tasks.c_str(), L"rb")) {
      char buf[4096];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, got, stdout);
      std::fclose(f);
    }
  }
  return 0;
}
