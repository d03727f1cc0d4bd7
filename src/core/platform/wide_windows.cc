#include "core/platform/wide_windows.h"

#include <windows.h>

namespace orv::platform {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string error_text(unsigned long code, const wchar_t* module) {
  wchar_t* buf = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  HMODULE mod = module ? ::GetModuleHandleW(module) : nullptr;
  DWORD n = ::FormatMessageW(flags, mod, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) {
    text = to_utf8(std::wstring_view(buf, n));
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
  }
  if (buf != nullptr) ::LocalFree(buf);
  std::string numbered = "error " + std::to_string(code);
  return text.empty() ? numbered : text + " (" + numbered + ")";
}

const std::error_category& windows_category() {
  struct Category : std::error_category {
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override { return error_text(static_cast<unsigned long>(code)); }
  };
  static const Category category;
  return category;
}

}  // namespace orv::platform
