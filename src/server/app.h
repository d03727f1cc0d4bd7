// The application object: every shared record of the running server.
//
// Routes, loops, the start-up sequence and tests receive one App instead of
// reaching for globals.
//
// The workflows' part (the catalogue, the price book, the rate holder, the
// scan store, the auto-scan state, LOCK and the tasks) is the core Workspace
// it extends. The object owns its tasks and the local API: its destructor
// stops the server and joins its threads, then stops and joins the tasks,
// before any record they use goes (server::end_work does the same with a
// bound, at the end of the program).
//
// Thread safety: the records lock themselves for the few instructions that
// copy or change them; published objects are set once and then only read.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/settings.h"
#include "core/journal/journal.h"
#include "core/scanner/workspace.h"
#include "core/util/instance_lock.h"
#include "core/util/json.h"
#include "core/util/mutex.h"

namespace orv {
class SkinDB;
class PriceBook;
class FX;
namespace updater {
class Updater;
}
}  // namespace orv

namespace orv::server {

class HttpServer;

// LOADING: the start-up state the status route reports.
class Loading {
 public:
  struct Snapshot {
    bool ready = false;
    std::string stage;
    std::optional<std::string> error;
    std::vector<std::string> warnings;
    Json to_json() const;
  };

  void set_stage(const std::string& stage);
  // A warning that stays for the rest of the run.
  void add_warning(const std::string& warning);
  // The current problem of one source (a price list, the rate), replacing
  // that source's earlier one in its place; clear_warning removes it when the
  // source works again. Warnings stay in the order they first appeared.
  void set_warning(const std::string& source, const std::string& warning);
  void clear_warning(const std::string& source);
  // The fatal start-up message; the system then never becomes ready.
  void fail(const std::string& message);
  // ready and stage "Готово" together.
  void set_ready();
  bool ready() const;
  Snapshot snapshot() const;
  // Every stage text in the order it was set, for tests and the problem report.
  std::vector<std::string> stage_history() const;

 private:
  mutable Mutex mu_;  // guards the snapshot, the warnings' sources and the history
  Snapshot s_ GUARDED_BY(mu_){false, "Запуск…", std::nullopt, {}};
  std::vector<std::string> sources_ GUARDED_BY(mu_);  // of each warning in s_.warnings; "" for lasting ones
  std::vector<std::string> history_ GUARDED_BY(mu_){"Запуск…"};
};

class App : public Workspace {
 public:
  App();
  ~App();

  Loading loading;

  // The settings store: opened before anything else (open_settings) and
  // shared with the price book, the rate holder and the routes.
  Published<Settings> settings;
  // The updater, with this build's addresses and key from the start; tests
  // put in one of their own.
  Published<updater::Updater> updater;
  // The contract journal (journal.json in the data folder).
  journal::Journal journal;

  // The port the local API is bound to (0 until bound).
  std::atomic<int> port{0};

  // Held for a whole language change (the process language and its
  // setting), so two changes at once end with both on the same language.
  Mutex lang_mu;

  // Opens an address in the user's browser (the platform's opener); tests
  // put a recorder in its place.
  std::function<bool(const std::string&)> open_url;
  // Shows a written file in the file manager (the problem report); tests
  // record instead.
  std::function<void(const std::filesystem::path&)> show_file;

  std::unique_ptr<HttpServer> http;
  // The data folder's lock, held for the program's life (one program per
  // data folder; startup.h).
  std::unique_ptr<InstanceLock> instance;
};

}  // namespace orv::server
