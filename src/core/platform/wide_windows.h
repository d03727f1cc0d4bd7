// UTF-8 and UTF-16 text for the Windows API; used by the *_windows.cc files
// alone.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace orv::platform {

// Invalid UTF-8 becomes U+FFFD; invalid UTF-16 the same in the other direction.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's message for an error code (GetLastError, WSAGetLastError or a
// WinHTTP code with its module), without the trailing line break.
std::string error_text(unsigned long code, const wchar_t* module = nullptr);

// The category of GetLastError and WSAGetLastError codes whose messages are
// UTF-8 (error_text); std::system_category's are in the ANSI code page.
const std::error_category& windows_category();

}  // namespace orv::platform
