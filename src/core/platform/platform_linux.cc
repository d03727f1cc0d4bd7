#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/platform/platform.h"
#include "core/platform/paths.h"

namespace orv::platform {

namespace {

// Runs xdg-open on an argument. A double fork keeps the opener from
// lingering as our child; a pipe closed on exec tells whether the opener
// started at all (an argument too long for a program fails here).
bool xdg_open(const std::string& arg) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    pid_t inner = fork();
    if (inner == 0) {
      setsid();
      const char* argv[] = {"xdg-open", arg.c_str(), nullptr};
      execvp("xdg-open", const_cast<char* const*>(argv));
      int err = errno;
      ssize_t ignored = write(fds[1], &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
    _exit(inner < 0 ? 1 : 0);
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // End of file without a word: the opener is running.
  int err = 0;
  ssize_t got;
  while ((got = read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(fds[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

// xdg-open hands the address to the desktop's browser.
bool open_browser(const std::string& url) { return xdg_open(url); }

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

std::filesystem::path library_folder() { return exe_dir() / "lib"; }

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

bool is_package_managed(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "orvane.package", ec);
}

bool is_package_managed() { return is_package_managed(exe_dir()); }

std::filesystem::path package_data_dir() {
  std::filesystem::path base = local_app_data();
  if (base.empty()) base = temp_folder();
  return base / "orvane" / "data";
}

std::string installer_file_name(const std::string& version) {
  return "Orvane-" + version + "-linux-x86_64.run";
}

std::filesystem::path local_app_data() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".local" / "share";
  return {};
}

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

bool redirect_output(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  bool ok = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  return ok;
}

// The signals are blocked in every thread (threads inherit the mask of the
// thread that starts them) and taken by the waiting thread alone.
void prepare_for_interrupt() {
  sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_interrupt() {
  sigset_t set = interrupt_signals();
  int sig = 0;
  sigwait(&set, &sig);
}

void interrupt_handled() {}

std::vector<std::string> process_threads() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string line = e.path().filename().string();
    std::ifstream comm(e.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) line += " " + name;
    out.push_back(line);
  }
  return out;
}

}  // namespace orv::platform
