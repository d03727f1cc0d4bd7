#include "core/platform/command_line.h"

namespace orv::platform {

std::string windows_command_line(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out += ' ';
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) out += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
      } else if (c == '"') {
        out += std::string(backslashes * 2, '\\') + "\\\"";
        backslashes = 0;
      } else {
        out += std::string(backslashes, '\\') + c;
        backslashes = 0;
      }
    }
    out += std::string(backslashes, '\\');
    if (quote) out += std::string(backslashes, '\\') + '"';
  }
  return out;
}

}  // namespace orv::platform
