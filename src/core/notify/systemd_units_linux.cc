#include <cstdlib>
#include <cstring>

#include "core/net/urls.h"
#include "core/notify/desktop.h"
#include "core/notify/powershell.h"
#include "core/notify/systemd_units.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"

extern char** environ;

namespace orv::notify {

namespace {

// Specifiers only: for settings that take a plain value (WorkingDirectory).
std::string unit_plain(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

void refuse_line_breaks(std::string_view value) {
  if (value.find_first_of("\n\r") != std::string_view::npos)
    throw NotifyError("путь или настройка программы содержит перевод строки, таймер systemd не создан");
}

std::filesystem::path home_folder(const char* xdg, const char* fallback) {
  const char* v = std::getenv(xdg);
  if (v != nullptr && *v == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / fallback;
}

// The first value of a line in systemd's quoting, as unit_quoted writes it
// (or a bare word), read back.
std::string unit_unquoted(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool quoted = i < text.size() && text[i] == '"';
  if (quoted) ++i;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (quoted && c == '"') break;
    if (!quoted && c == ' ') break;
    if (c == '\\' && i + 1 < text.size()) {
      out += text[++i];
    } else if ((c == '%' || c == '$') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string unit_quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

std::string timer_unit_name(std::string_view id) {
  return "orvane-" + std::string(TASK_PREFIX) + std::string(id) + ".timer";
}
std::string service_unit_name(std::string_view id) {
  return "orvane-" + std::string(TASK_PREFIX) + std::string(id) + ".service";
}

std::optional<std::string> unit_entry_id(std::string_view file_name) {
  const std::string prefix = "orvane-" + std::string(TASK_PREFIX);
  if (file_name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = file_name.substr(prefix.size());
  for (std::string_view suffix : {std::string_view(".timer"), std::string_view(".service")}) {
    if (rest.size() > suffix.size() && rest.substr(rest.size() - suffix.size()) == suffix) {
      std::string_view id = rest.substr(0, rest.size() - suffix.size());
      if (valid_entry_id(id)) return std::string(id);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

NoticeUnits notice_units(std::string_view id, double unlock_at, const std::filesystem::path& exe,
                         const UnitEnvironment& environment) {
  if (!valid_entry_id(id)) throw NotifyError("неверный номер записи журнала");
  std::string exe_text = path_utf8(exe);
  std::string dir = path_utf8(exe.parent_path());
  refuse_line_breaks(exe_text);
  for (const auto& [k, v] : environment) {
    refuse_line_breaks(k);
    refuse_line_breaks(v);
  }

  NoticeUnits u;
  u.timer_name = timer_unit_name(id);
  u.service_name = service_unit_name(id);
  std::string description = "Description=" + std::string(TASK_DESCRIPTION) + "\n";

  u.timer = "[Unit]\n" + description + "\n[Timer]\n";
  u.timer += "OnCalendar=" + format_local_time(unlock_at, "%Y-%m-%d %H:%M:%S") + "\n";
  u.timer += "Persistent=true\n";
  u.timer += "AccuracySec=1s\n";
  u.timer += "Unit=" + u.service_name + "\n";
  u.timer += "\n[Install]\nWantedBy=timers.target\n";

  u.service = "[Unit]\n" + description + "\n[Service]\n";
  u.service += "Type=oneshot\n";
  u.service += "ExecStart=" + unit_quoted(exe_text) + " --notify\n";
  u.service += "WorkingDirectory=" + unit_plain(dir) + "\n";
  for (const auto& [k, v] : environment) u.service += "Environment=" + unit_quoted(k + "=" + v) + "\n";
  u.service += "TimeoutStartSec=300\n";
  return u;
}

std::optional<TaskTarget> service_target(std::string_view service_text) {
  std::optional<TaskTarget> target;
  std::optional<std::filesystem::path> folder;
  size_t start = 0;
  while (start < service_text.size()) {
    size_t end = service_text.find('\n', start);
    if (end == std::string_view::npos) end = service_text.size();
    std::string_view line = service_text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.rfind("ExecStart=", 0) == 0) {
      target = TaskTarget{utf8_path(unit_unquoted(line.substr(10))), std::nullopt};
    } else if (line.rfind("Environment=", 0) == 0) {
      std::string assignment = unit_unquoted(line.substr(12));
      constexpr std::string_view kName = "ORVN_DATA_DIR=";
      if (assignment.rfind(kName, 0) == 0) {
        std::string value = assignment.substr(kName.size());
        folder = value.empty() ? std::nullopt : std::optional<std::filesystem::path>(utf8_path(value));
      }
    }
  }
  if (target) target->folder = folder;
  return target;
}

UnitEnvironment notice_environment() {
  UnitEnvironment out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, eq);
    std::string value(entry.substr(eq + 1));
    if (name == "ORVN_DATA_DIR" || name == "ORVN_STATIC_DIR") {
      // The service runs in the executable's folder: a relative folder is
      // made absolute from here.
      std::error_code ec;
      auto absolute = std::filesystem::absolute(utf8_path(value), ec);
      if (!ec) value = path_utf8(absolute);
      out.emplace_back(std::string(name), value);
    } else if (name.rfind("ORVN_URL_", 0) == 0) {
      out.emplace_back(std::string(name), value);
    }
  }
  return out;
}

std::filesystem::path user_unit_dir() {
  return home_folder("XDG_CONFIG_HOME", ".config") / "systemd" / "user";
}

std::filesystem::path timer_stamp_file(std::string_view timer_name) {
  return home_folder("XDG_DATA_HOME", ".local/share") / "systemd" / "timers" /
         ("stamp-" + std::string(timer_name));
}

}  // namespace orv::notify
