#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/platform/platform.h"
#include "core/util/fs.h"

namespace orv::platform {

bool open_browser(const std::string& url) {
  // xdg-open hands the address to the desktop's browser. A double fork keeps
  // the opener from lingering as our child.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    pid_t inner = fork();
    if (inner == 0) {
      setsid();
      const char* argv[] = {"xdg-open", url.c_str(), nullptr};
      execvp("xdg-open", const_cast<char* const*>(argv));
      _exit(127);
    }
    _exit(inner < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> ui_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string s(v);
    if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "en";
    std::string code;
    for (char c : s) {
      if (c == '_' || c == '.' || c == '@' || c == '-') break;
      code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!code.empty()) return code;
  }
  return std::nullopt;
}

void remove_zone_marks(const std::filesystem::path&) {}

std::string os_description() {
  struct utsname u {};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " " + u.version;
}

bool is_installed_build(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "orvane.installed", ec);
}

bool is_installed_build() { return is_installed_build(exe_dir()); }

}  // namespace orv::platform
