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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/data/settings.h"
#include "core/util/json.h"

namespace orv {
class SkinDB;
class PriceBook;
class FX;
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
  void add_warning(const std::string& warning);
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
  std::vector<std::string> history_{"Запуск…"};
};

// STATE: the run state of the long operations.
class RunState {
 public:
  RunState();

  // Saved scan results by scenario key ("order>steam"). A result is replaced
  // whole; readers hold their own reference to the one they read.
  std::shared_ptr<const Json> scan_result(const std::string& key) const;
  void put_scan_result(const std::string& key, std::shared_ptr<const Json> result);
  void set_scan_results(std::map<std::string, std::shared_ptr<const Json>> all);
  std::map<std::string, std::shared_ptr<const Json>> scan_results() const;
  bool has_scan_result() const;

  // The records `scan`, `steam` and `verify` as JSON objects.
  Json scan() const;
  Json steam() const;
  Json verify() const;
  // Changes a record under the state's lock.
  void update_scan(const std::function<void(Json&)>& f);
  void update_steam(const std::function<void(Json&)>& f);
  void update_verify(const std::function<void(Json&)>& f);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<const Json>> scans_;
  Json scan_;
  Json steam_;
  Json verify_;
};

// AUTO: the auto-scan state.
class AutoState {
 public:
  AutoState();
  Json get() const;
  void update(const std::function<void(Json&)>& f);

 private:
  mutable std::mutex mu_;
  Json rec_;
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
  // The settings map the price book loaded (set at start-up step 3).
  Published<Settings> settings;

  // The port the local API is bound to (0 until bound).
  std::atomic<int> port{0};

  // Set by the language route while the settings store does not exist yet,
  // so the choice survives the store that start-up loads (see startup.cc).
  std::mutex lang_mu;
  std::optional<std::string> lang_chosen_early;

  std::unique_ptr<HttpServer> http;
};

}  // namespace orv::server
