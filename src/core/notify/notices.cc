#include "core/notify/notices.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "core/i18n/lang.h"
#include "core/net/market_links.h"
#include "core/notify/channels.h"
#include "core/notify/desktop.h"
#include "core/util/clock.h"
#include "core/util/file_lock.h"
#include "core/util/log.h"
#include "core/util/mutex.h"

namespace orv::notify {

namespace {

// The notice lock: this process's threads, then other processes (the
// running program and a due-notice run).
class NoticeLock {
 public:
  explicit NoticeLock(std::filesystem::path file) : g_(threads()), file_lock_(file += ".notice.lock") {}

 private:
  // The in-process half, one for the process.
  static Mutex& threads() {
    static Mutex* mu = new Mutex();  // never destroyed: a task may send at exit
    return *mu;
  }
  MutexLock g_;
  FileLock file_lock_;
};

// Digits with blanks between the groups of three: "12346" -> "12 346".
std::string grouped(std::string digits) {
  std::string out;
  size_t first = digits.size() % 3;
  if (first == 0) first = 3;
  out = digits.substr(0, first);
  for (size_t i = first; i < digits.size(); i += 3) out += " " + digits.substr(i, 3);
  return out;
}

std::string printed(const char* format, double x) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

std::string text_or(const Json* v, std::string_view fallback) {
  const std::string* s = text_of(v);
  return s && !s->empty() ? *s : std::string(fallback);
}

// A count as the user writes it: 10, not 10.0.
std::string count_text(const Json* v) {
  auto x = as_number(v);
  if (!x) return "";
  return (std::trunc(*x) == *x && std::fabs(*x) < 1e15 ? std::to_string(static_cast<long long>(*x))
                                                       : format_number(*x)) +
         "× ";
}

}  // namespace

std::string money(std::optional<double> usd, const Settings& settings, std::optional<double> rate) {
  if (!usd || !std::isfinite(*usd)) return "—";
  if (settings.currency(current_lang()) == "RUB" && rate && *rate != 0 && std::isfinite(*rate)) {
    double roubles = std::nearbyint(*usd * *rate);  // the current rounding: a half to the even one
    if (roubles == 0) roubles = 0;                  // no "-0"
    std::string digits = printed("%.0f", std::fabs(roubles));
    return (roubles < 0 ? "-" : "") + grouped(digits) + " ₽";
  }
  return "$" + printed("%.2f", *usd);
}

Notice entry_message(const Json& entry, const Settings& settings, std::optional<double> rate) {
  const Json* result = field(entry, "result");
  if (result && !result->is_object()) result = nullptr;
  const std::string* hash = result ? text_of(field(*result, "hash")) : nullptr;
  if (hash && hash->empty()) hash = nullptr;

  // No received skin chosen yet: the line is left out rather than naming "скин".
  const std::string* chosen = result ? text_of(field(*result, "skin")) : nullptr;
  std::string skin = chosen ? *chosen : std::string();
  std::string flt;
  if (result)
    if (auto f = as_number(field(*result, "float"))) flt = " (float " + printed("%.4f", *f) + ")";

  std::string inputs;
  if (const Json* spec = field(entry, "spec"); spec && spec->is_array()) {
    for (const Json& row : *spec) {
      if (!inputs.empty()) inputs += " + ";
      inputs += count_text(field(row, "count")) + text_or(field(row, "name"), "?");
    }
  }
  std::string made;
  if (auto created = as_number(field(entry, "created"))) made = format_local_time(*created, "%d.%m %H:%M");

  std::string text = skin.empty() ? std::string() : "Выпало: " + skin + flt + "\n";
  text += "Контракт от " + made + ": " + inputs;
  text += "\nВложено: " + money(as_number(field(entry, "cost")), settings, rate);
  if (hash) {
    if (const Json* outputs = field(entry, "outputs"); outputs && outputs->is_array()) {
      for (const Json& out : *outputs) {
        const std::string* name = text_of(field(out, "name"));
        if (!name || *name != *hash) continue;
        if (auto net = as_number(field(out, "net")))
          text += "\nОжидали получить на руки: " + money(net, settings, rate);
        break;
      }
    }
    MarketLinks links = market_links(*hash, current_lang());
    text += "\n\nПродать на Market.CSGO: " + links.market;
    text += "\nЭтот скин в Steam: " + links.steam;
  }
  text += "\n\nТекущая цена: Orvane → «Мои контракты».";
  return {std::string(NOTICE_TITLE), text};
}

int run_due(const journal::Journal& journal, Settings& settings, std::optional<double> rate) {
  NoticeLock lock(journal.file());
  int announced = 0;
  for (const Json& entry : journal.due_unnotified()) {
    std::string id = *text_of(field(entry, "id"));
    Notice notice = entry_message(entry, settings, rate);
    std::vector<std::string> errors = send_all(settings, notice.title, notice.text);
    std::string note;
    for (const std::string& e : errors) note += (note.empty() ? "" : "; ") + e;
    Json fields = record(2);
    put(fields, "notified", true);
    put(fields, "note", errors.empty() ? Json() : Json(note));
    journal.update(id, fields);
    unschedule(id);
    ++announced;
  }
  return announced;
}

void schedule(const std::string& id, double unlock_at) { desktop().schedule(id, unlock_at); }

void unschedule(const std::string& id) { desktop().unschedule(id); }

TaskRepair reconcile_tasks(const journal::Journal& journal, double now) {
  TaskRepair repair;
  auto failed = [&](const std::string& what, const std::exception& e) {
    log_failure("start-up: tasks", what + ": " + e.what());
    repair.failures.push_back(what + ": " + e.what());
  };
  std::set<std::string> listed;
  try {
    for (std::string& id : desktop().scheduled()) listed.insert(std::move(id));
  } catch (const std::exception& e) {
    failed("listing the tasks", e);
    return repair;
  }
  if (now == 0) now = clock().now();
  std::set<std::string> in_hold;
  std::vector<std::pair<std::string, double>> wanted;
  for (const Json& entry : journal.all_entries()) {
    const std::string* id = text_of(field(entry, "id"));
    const std::string* status = text_of(field(entry, "status"));
    if (!id || !valid_entry_id(*id) || !status || *status != "hold" || truthy(field(entry, "notified"))) continue;
    in_hold.insert(*id);
    auto unlock = as_number(field(entry, "unlock_at"));
    if (unlock && *unlock > now && !listed.count(*id)) wanted.emplace_back(*id, *unlock);
  }
  for (const std::string& id : listed) {
    if (in_hold.count(id)) continue;
    try {
      unschedule(id);
      repair.removed.push_back(id);
    } catch (const std::exception& e) {
      failed("removing the task of " + id, e);
    }
  }
  for (const auto& [id, unlock] : wanted) {
    try {
      schedule(id, unlock);
      repair.scheduled.push_back(id);
    } catch (const std::exception& e) {
      failed("the task of " + id, e);
    }
  }
  return repair;
}

}  // namespace orv::notify
