// The application object: every shared record of the running server.
//
// Routes, loops, the start-up sequence and tests receive one App instead of
// reaching for globals.
//
// Thread safety: the records lock themselves for the few instructions that
// copy or change them; published objects (catalogue, price book, rate
// holder) are set once through atomic shared pointers and then only read.
// `lock` (LOCK) serialises only the test-and-set of the running flags of the
// scan and the verification; it is never held across a download or a scan.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/data/settings.h"
#include "core/journal/journal.h"
#include "core/util/json.h"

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

// An object published once and then read by many threads. The pointer is
// copied under a short lock of its own (libstdc++'s atomic shared pointer
// is not clean under ThreadSanitizer); the object itself is read without one.
template <class T>
class Published {
 public:
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> g(mu_);
    return p_;
  }
  void set(std::shared_ptr<T> v) {
    std::lock_guard<std::mutex> g(mu_);
    p_ = std::move(v);
  }
  explicit operator bool() const { return get() != nullptr; }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> p_;
};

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
  mutable std::mutex mu_;
  Snapshot s_{false, "Запуск…", std::nullopt, {}};
  std::vector<std::string> sources_;  // of each warning in s_.warnings; "" for lasting ones
  std::vector<std::string> history_{"Запуск…"};
};

// `scan` of STATE: the scan run.
struct ScanRun {
  bool running = false;
  double progress = 0;  // fraction 0 to 1; keeps its last value after the end
  std::optional<std::string> error;
  Json to_json() const;
};

// `steam` of STATE: the Steam check of one contract.
struct SteamCheck {
  bool running = false;
  long long done = 0;
  long long total = 0;
  std::optional<std::string> error;
  Json to_json() const;
};

// `verify` of STATE: the verification of a scan's results. `seq` is its only
// stop signal: starters and stoppers add 1, a run compares it. `owner` tells
// runs apart: the sequence number of the run that set `running` last, so a
// run that ends after a newer one started leaves the newer one's record alone.
struct Verification {
  bool running = false;
  long long checked = 0;
  long long good = 0;
  long long target = 0;
  std::optional<std::string> error;
  long long seq = 0;
  // What a run sets.
  std::optional<std::string> key;  // the scenario being verified
  bool full = false;
  long long total = 0;
  long long eta = 0;  // whole seconds of live requests left, estimated; 0 when idle
  bool stopped = false;
  long long pruned = 0;
  double cooldown_until = 0;  // a rate-limit pause ends then; 0: none
  bool user_stop = false;
  long long owner = 0;  // internal: the `seq` of the run the record belongs to
  Json to_json() const;  // every field but `owner`
};

// AUTO: the auto-scan run.
struct AutoRun {
  bool running = false;
  std::optional<double> last_run;
  std::optional<long long> last_found;
  std::optional<std::string> error;
  std::optional<std::string> stage;
  Json to_json() const;
};

// STATE: the run state of the long operations.
class RunState {
 public:
  // Saved scan results by scenario key ("order>steam"). A result is replaced
  // whole; readers hold their own reference to the one they read.
  std::shared_ptr<const Json> scan_result(const std::string& key) const;
  void put_scan_result(const std::string& key, std::shared_ptr<const Json> result);
  // Replaces the result of `key` only when it is still `expected` (the
  // object the caller changed a copy of); false when another writer came
  // first.
  bool replace_scan_result(const std::string& key, const std::shared_ptr<const Json>& expected,
                           std::shared_ptr<const Json> result);
  // Held by a writer of a scenario's file across "is this result still the
  // stored one" and the write, and by the scan across storing its result and
  // writing it, so an older result's file never lands over a newer one's.
  std::mutex& file_lock() { return file_mu_; }
  void set_scan_results(std::map<std::string, std::shared_ptr<const Json>> all);
  std::map<std::string, std::shared_ptr<const Json>> scan_results() const;
  bool has_scan_result() const;

  // Copies of the records `scan`, `steam` and `verify`.
  ScanRun scan() const;
  SteamCheck steam() const;
  Verification verify() const;
  // Changes a record under the state's lock.
  void update_scan(const std::function<void(ScanRun&)>& f);
  void update_steam(const std::function<void(SteamCheck&)>& f);
  void update_verify(const std::function<void(Verification&)>& f);

 private:
  mutable std::mutex mu_;
  std::mutex file_mu_;
  std::map<std::string, std::shared_ptr<const Json>> scans_;
  ScanRun scan_;
  SteamCheck steam_;
  Verification verify_;
};

// AUTO: the auto-scan state.
class AutoState {
 public:
  AutoRun get() const;
  void update(const std::function<void(AutoRun&)>& f);

 private:
  mutable std::mutex mu_;
  AutoRun rec_;
};

class App {
 public:
  App();
  ~App();

  Loading loading;
  RunState state;
  AutoState auto_state;
  std::mutex lock;  // LOCK

  Published<SkinDB> db;        // DB
  Published<PriceBook> prices; // PRICES
  Published<FX> fxr;           // FXR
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

  // Serialises language changes (the process language and its setting).
  std::mutex lang_mu;

  // Opens an address in the user's browser (the platform's opener); tests
  // put a recorder in its place.
  std::function<bool(const std::string&)> open_url;
  // Shows a written file in the file manager (the problem report); tests
  // record instead.
  std::function<void(const std::filesystem::path&)> show_file;

  std::unique_ptr<HttpServer> http;
};

}  // namespace orv::server
