// orvane-sim in a box: every outside service the program reads at start-up
// and in its loops, served from one synthetic market on 127.0.0.1, each
// under a path prefix of its own (http://127.0.0.1:<port>/<service>), with
// fault switches per service and a small control route.
//
// Services: skins (the skins dataset), localization (csgo_<language>.json),
// market (the Market.CSGO price list), steam_bulk (the bulk feed of Steam
// prices), skinstrack (checks x-api-key, gzip body), cbr (the daily rates),
// update and update_mirror (the update site and its mirror: update.json
// signed with a key made at start, or read from a PEM file, and the
// installer it names; see update_site.h), and the live services (see
// live_services.cc): steam (order histograms and listing pages), nameids
// (the Steam name-id map), cs2cap (checks its bearer key, sends rate-limit
// headers and counts a monthly quota), csfloat (checks its key, filters by
// float) and market_api (the Market.CSGO web API with its key check);
// telegram, telegram_link and relay (the Bot API, the link site and the
// notification relay, with a record of every message delivered; see
// messenger.h).
// A later service is one more add_service() call. Every other base address
// that env() hands out points at a path the simulator refuses with 404, so a
// program pointed at it never reaches the internet.
//
// Every request to a service is logged (service, method, path, query with
// key values masked, the program clock's time); tests read the log through
// requests() or GET /_sim/log.
//
// Control routes (never faulted):
//   GET  /_sim/state                 {"faults": {...}, "hits": {...}}
//   GET  /_sim/log[?service=steam]   {"requests": [{"service", "method", "path", "query", "time"}]}
//   POST /_sim/fault {"service": "market", "status": 500 | "delay": 2 |
//                     "drop": true | "damaged": true, "times": N}
//   POST /_sim/reset                 every service, or {"service": "market"}
//   the messenger's: /_sim/messages, /_sim/telegram/..., /_sim/relay/...
//
// Thread safety: after start() every member may be called from any thread;
// add_service() only before start(). Requests still being answered when the
// simulator goes away finish on their own (a delayed one is dropped).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http_server.h"
#include "sim/dataset.h"
#include "sim/faults.h"
#include "sim/messenger.h"
#include "sim/world.h"

namespace orv::sim {

struct Options {
  std::filesystem::path data_dir;  // empty: default_data_dir()
  uint64_t seed = kDefaultSeed;
  std::string skinstrack_key = "demo";  // the only key Skinstrack accepts; empty: any non-empty key
  std::string cs2cap_key = "demo";      // the same for CS2Cap, CSFloat and Market.CSGO
  std::string csfloat_key = "demo";
  std::string market_key = "demo";
  long long cs2cap_limit = 1000;  // CS2Cap requests a month
  int steam_currency = 1;         // the currency of listing-page histories (1 USD, 5 RUB)
  // The update site: the version it offers, its notes, the installer's
  // bytes (empty: 600 000 made-up bytes) and the private key that signs its
  // manifests (empty: one made at start).
  std::string update_version = "1.0.1";
  std::string update_notes = "Быстрее поиск контрактов.\nИсправлена оценка StatTrak™.";
  std::string installer;
  std::filesystem::path update_key_pem;
};

// A service's answer to one request; `path` is the request path below the
// service's prefix ("/api/v2/prices/USD.json").
using ServiceHandler = std::function<server::Reply(const server::Request& req, std::string_view path)>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Service {
  std::string key;  // the name in fault switches and the path prefix: "steam_bulk"
  std::string env;  // the service name of ORVN_URL_<env>: "STEAM_BULK"
  ServiceHandler handle = {};
  // The service's own faults (bad_sig, changed) applied to its answer; may be empty.
  std::function<void(server::Reply& reply, std::string_view path, const Fault& f)> alter = {};
  // When set, answers instead of `handle` and sees the request's fault (its
  // `shape`).
  std::function<server::Reply(const server::Request& req, std::string_view path, const Fault& f)> shaped = {};
  // Headers added to every answer of the service, faulted ones too (CS2Cap's
  // rate-limit headers); may be empty.
  std::function<HeaderList(const server::Request& req, int status)> headers = {};
};

// One request as the request log keeps it.
struct LoggedRequest {
  std::string service;
  std::string method;
  std::string path;   // below the service's prefix
  std::string query;  // raw, with the value of every `key` parameter as "***"
  double time = 0;    // orv::clock() when it arrived
};

class Simulator {
 public:
  // Loads the data folder and builds the world. Throws std::runtime_error
  // when the folder has no skins.json.
  explicit Simulator(Options options = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void add_service(Service s);
  // Binds 127.0.0.1:port (0 = a free port) and serves in the background.
  int start(int port = 0);
  int port() const;

  // "http://127.0.0.1:<port>/<key>"
  std::string base_url(std::string_view key) const;
  // ORVN_URL_<NAME> for every service the program knows.
  std::map<std::string, std::string> env() const;
  // The same as shell lines: export ORVN_URL_SKINS=http://...
  std::string export_lines() const;

  // Throws std::invalid_argument for a service that is not simulated.
  void set_fault(const std::string& service, const Fault& f);
  // Clears the fault of one service, or of all ("").
  void reset(const std::string& service = "");
  int hits(const std::string& service) const;
  std::optional<server::Request> last_request(const std::string& service) const;
  // The request log, of one service or of all (""), oldest first. It keeps
  // the last 200000 requests.
  std::vector<LoggedRequest> requests(const std::string& service = "") const;
  void clear_log();

  const World& world() const;
  const Dataset& dataset() const;
  const Options& options() const;
  // The public key of the update site's manifests, as 64 hexadecimal digits.
  std::string update_key_hex() const;
  // The Bot API, link site and relay with their record of delivered messages.
  Messenger& messenger() const;

  // One request, as the transport hands it over (tests may call it directly).
  server::Reply handle(const server::Request& req);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  std::unique_ptr<server::HttpServer> server_;
};

// The standard services over a world and its dataset (called by the constructor).
void add_standard_services(Simulator& sim);
// Steam, the name-id map, CS2Cap, CSFloat and the Market.CSGO web API (also
// called by the constructor).
void add_live_services(Simulator& sim);

// A simulator serving on a free port, for tests that run the program against
// it: pass env() to the program's process (or set it in this one), switch
// faults with set_fault(), e.g.
//   auto sim = start_simulator();
//   sim->set_fault("market", parse_fault_spec("status:500"));
//   test::Child program(test::program_path(), {"--headless", "--no-browser"}, sim->env());
std::unique_ptr<Simulator> start_simulator(Options options = {});

}  // namespace orv::sim
