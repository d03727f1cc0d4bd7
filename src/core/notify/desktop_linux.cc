// Linux: desktop notifications over D-Bus (libnotify) and systemd user
// timers started through `systemctl --user`.
#include <fcntl.h>
#include <libnotify/notify.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <system_error>
#include <vector>

#include "core/notify/desktop.h"
#include "core/notify/systemd_units.h"
#include "core/notify/task_folder.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/strings.h"

extern char** environ;

namespace orv::notify {

namespace {

constexpr double kToolTimeout = 30;

struct Ran {
  int code = -1;
  std::string out, err;
};

// Runs a program with an argument vector (no shell), its output captured,
// at most `timeout` seconds of real time: then it is killed and the call
// fails. A program that cannot be started gives code 127 and the reason.
Ran run_program(const std::vector<std::string>& argv, double timeout) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    int saved = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::system_error(saved, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> copies(argv);
  std::vector<char*> args;
  for (std::string& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  Ran ran;
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    ran.code = 127;
    ran.err = argv[0] + ": " + std::strerror(rc);
    return ran;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&ran.out, &ran.err};
  int open_pipes = 2;
  bool timed_out = false;
  while (open_pipes > 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0 && sinks[i]->size() < 65536) sinks[i]->append(buf, static_cast<size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out)
    throw std::runtime_error(argv[0] + " не ответил за " + std::to_string(static_cast<int>(timeout)) + " с");
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return ran;
}

// The first line of what a tool said, for a message.
std::string first_line(const Ran& r) {
  std::string text = trim(r.err.empty() ? r.out : r.err);
  auto nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return text.empty() ? "код " + std::to_string(r.code) : text;
}

// `systemctl --user <args>`. Throws NotifyError with `failure` when it fails
// and `failure` is given; what systemctl said goes to the error log, not to
// the trader.
Ran systemctl(std::vector<std::string> args, const char* failure = nullptr) {
  args.insert(args.begin(), {"systemctl", "--user"});
  Ran r = run_program(args, kToolTimeout);
  if (r.code != 0 && failure) {
    log_failure("systemd timer", std::string(failure) + " (systemctl: " + first_line(r) + ")");
    throw NotifyError(failure);
  }
  return r;
}

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

constexpr const char* kNoDesktopNotices =
    "этот рабочий стол не показывает уведомления (нет службы уведомлений), а Telegram, если он подключён, их получает";

class LinuxDesktop : public Desktop {
 public:
  void toast(const std::string& title, const std::string& message) override {
    // libnotify keeps process-wide state; one notice at a time.
    MutexLock g(mu_);
    if (!notify_is_initted()) notify_init("Orvane");
    // Notification servers read the body as simple markup.
    gchar* body = g_markup_escape_text(message.c_str(), -1);
    NotifyNotification* n = notify_notification_new(title.c_str(), body, nullptr);
    g_free(body);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) {
      // What D-Bus said ("Cannot autolaunch D-Bus without X11 $DISPLAY")
      // goes to the error log; the trader reads what it means.
      std::string reason = error && error->message ? error->message : "no answer";
      if (error) g_error_free(error);
      log_failure("desktop notice", reason);
      throw NotifyError(kNoDesktopNotices);
    }
  }

  void schedule(const std::string& id, double unlock_at) override {
    NoticeUnits units = notice_units(id, unlock_at, exe_path(), notice_environment());
    auto dir = user_unit_dir();
    write_file_atomic(dir / units.service_name, units.service);
    write_file_atomic(dir / units.timer_name, units.timer);
    // What `systemctl enable` makes: the timer wanted by timers.target, so it
    // comes back at the next login.
    auto wants = dir / "timers.target.wants";
    std::filesystem::create_directories(wants);
    remove_quietly(wants / units.timer_name);
    std::filesystem::create_symlink(std::filesystem::path("..") / units.timer_name, wants / units.timer_name);
    systemctl({"daemon-reload"}, "нет запущенного systemd пользователя");
    systemctl({"restart", units.timer_name}, "systemd не запустил таймер");
  }

  void unschedule(const std::string& id) override {
    if (!valid_entry_id(id)) return;  // no unit can have such a name
    auto dir = user_unit_dir();
    std::string timer = timer_unit_name(id);
    std::error_code ec;
    if (!std::filesystem::exists(dir / timer, ec) &&
        !std::filesystem::is_symlink(dir / "timers.target.wants" / timer, ec) &&
        !std::filesystem::exists(dir / service_unit_name(id), ec))
      return;
    Ran stopped = systemctl({"stop", timer});
    remove_quietly(dir / "timers.target.wants" / timer);
    remove_quietly(dir / timer);
    remove_quietly(dir / service_unit_name(id));
    remove_quietly(timer_stamp_file(timer));
    // Without a user systemd there is nothing to reload; the files are gone.
    if (stopped.code == 0) systemctl({"daemon-reload"});
  }

  std::vector<std::string> scheduled() override {
    // The unit files are the tasks: read from the folder, so a machine
    // without a running user systemd lists them too. The folder is the
    // user's: only a task whose service names this data folder is ours
    // (task_folder.h); a timer without its service cannot say whose it is.
    auto dir = user_unit_dir();
    std::set<std::string> ids;
    for (const auto& folder : {dir, dir / "timers.target.wants"}) {
      std::error_code ec;
      std::filesystem::directory_iterator it(folder, ec), end;
      if (ec) continue;  // no folder: no task
      for (; it != end; it.increment(ec)) {
        if (ec) break;
        if (auto id = unit_entry_id(path_utf8(it->path().filename()))) ids.insert(*id);
      }
    }
    std::vector<std::string> ours;
    for (const std::string& id : ids) {
      std::optional<std::string> service;
      try {
        service = read_file(dir / service_unit_name(id));
      } catch (const std::exception&) {
        continue;  // unreadable: not known to be ours
      }
      if (!service) continue;
      std::optional<TaskTarget> target = service_target(*service);
      if (target && task_of_this_folder(*target)) ours.push_back(id);
    }
    return ours;
  }

 private:
  Mutex mu_;  // held for one notice: libnotify's process-wide state is not thread-safe
};

}  // namespace

Desktop& system_desktop() {
  static LinuxDesktop d;
  return d;
}

std::string toast_label() { return "Рабочий стол"; }

std::string schedule_warning(const std::string& message) {
  return "Не удалось создать таймер systemd: " + message +
         ". Уведомление придёт, когда программа будет открыта.";
}

std::string reschedule_warning(const std::string& message) {
  return "Не удалось обновить таймер systemd: " + message;
}

}  // namespace orv::notify
