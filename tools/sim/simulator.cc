/*
 * Serves many simulated services from one HTTP server, choosing the service by the first path
 * segment and bending its answer with the fault set for it. The constructor loads the data, builds
 * the world and registers the services; start() then opens the server and ends registration. Each
 * service request passes through take(), which counts, logs and picks the fault, then an optional
 * wait, the service's handler and the body faults. Paths below /_sim/ go to control() instead. The
 * service list is fixed before start and read without a lock, while mu guards faults, hits, log
 * and the waiting state.
 */
#include "sim/simulator.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/net/urls.h"
#include "core/util/clock.h"
#include "core/util/gzip.h"
#include "core/util/strings.h"
#include "sim/update_site.h"

namespace orv::sim {

using server::Reply;
using server::Request;

// Held by shared pointer, because the server's handler keeps its own reference and a running
// request may still need this state.
struct Simulator::Core {
  Options options;
  Dataset dataset;
  World world;
  std::vector<Service> services;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable wake;
  uint64_t generation = 0;  // bumped by every reset, so waiting requests stop waiting
  bool stopping = false;
  std::map<std::string, Fault> faults;
  std::map<std::string, int> hits;
  std::map<std::string, Request> last;
  std::deque<LoggedRequest> log;
  std::string update_key_hex;
  Messenger messenger;

  // Beyond this many entries the oldest is dropped; the hit counters are separate and go on
  // counting.
  static constexpr size_t kLogMax = 200000;

  // The raw query with the value of every `key` parameter replaced.
  static std::string masked_query(const std::string& query) {
    std::string out;
    for (const std::string& part : split(query, "&")) {
      if (!out.empty()) out += '&';
      auto eq = part.find('=');
      // The name is compared decoded, so "k%65y=abc" is masked as well; "key=abc&a=1" becomes
      // "key=***&a=1".
      if (eq != std::string::npos && url_decode(part.substr(0, eq)) == "key")
        out += part.substr(0, eq) + "=***";
      else
        out += part;
    }
    return out;
  }

  const Service* find(const std::string& key) const {
    for (const Service& s : services)
      if (s.key == key) return &s;
    return nullptr;
  }

  static Reply json_reply(int status, const Json& body) {
    Reply r;
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.body = dump_compact(body);
    return r;
  }

  // Cuts the body to its first half; a gzip body is cut inside and packed again.
  static void damage(Reply& r) {
    bool packed = false;
    for (const auto& [k, v] : r.headers)
      if (k == "Content-Encoding" && v == "gzip") packed = true;
    // Cutting the plain text and packing it again leaves a valid gzip stream, so unpacking still
    // works and the loss shows only in the content.
    std::string plain = packed ? gzip_decompress(r.body) : r.body;
    plain.resize(plain.size() / 2);
    r.body = packed ? gzip_compress(plain, 6) : plain;
  }

  // Changes the byte in the middle of the body as sent; the length stays.
  static void corrupt(Reply& r) {
    // XOR with a non-zero constant always changes the byte; in a body of 5 bytes it is the one at
    // index 2.
    if (!r.body.empty()) r.body[r.body.size() / 2] = static_cast<char>(r.body[r.body.size() / 2] ^ 0x5a);
  }

  // Announces the whole length but sends only the first half.
  static void cut(Reply& r) {
    // The length has to be noted before the resize: a body of 1000 bytes announces 1000 and sends
    // 500.
    r.announced_length = r.body.size();
    r.body.resize(r.body.size() / 2);
  }

  Reply control(const Request& req) {
    std::string what = req.path.substr(std::string_view("/_sim/").size());
    if (what == "log" && req.method == "GET") {
      std::string service = req.query_value("service").value_or("");
      Json rows = Json::array();
      // requests() locks mu itself, so unlike the "state" route this one must not hold it.
      for (const LoggedRequest& r : requests(service))
        rows.push_back({{"service", r.service},
                        {"method", r.method},
                        {"path", r.path},
                        {"query", r.query},
                        {"time", r.time}});
      return json_reply(200, {{"requests", std::move(rows)}});
    }
    if (what == "state" && req.method == "GET") {
      std::lock_guard<std::mutex> g(mu);
      Json faults_j = Json::object(), hits_j = Json::object();
      for (const auto& [k, f] : faults) faults_j[k] = fault_to_json(f);
      // Lists every registered service, with 0 for one that was not asked yet.
      for (const Service& s : services) hits_j[s.key] = hits.count(s.key) ? hits.at(s.key) : 0;
      return json_reply(200, {{"faults", faults_j}, {"hits", hits_j}, {"update_key", update_key_hex}});
    }
    if (auto answered = messenger.control(req, what)) return *answered;
    if (req.method != "POST" || (what != "fault" && what != "reset"))
      return json_reply(404, {{"error", "unknown control route"}});
    Json body = Json::object();
    if (!req.body.empty()) {
      auto parsed = try_parse_json(req.body);
      if (!parsed || !parsed->is_object())
        return json_reply(400, {{"error", "the body must be a JSON object"}});
      body = std::move(*parsed);
    }
    std::string service = as_text(field(body, "service")).value_or("");
    // A fault must name a known service; a reset may leave it out and then clears all faults.
    if ((what == "fault" || !service.empty()) && !find(service))
      return json_reply(400, {{"error", "unknown service '" + service + "'"}});
    if (what == "reset") {
      reset(service);
      return json_reply(200, {{"ok", true}});
    }
    try {
      set_fault(service, fault_from_json(body));
    } catch (const std::invalid_argument& e) {
      return json_reply(400, {{"error", e.what()}});
    }
    return json_reply(200, {{"ok", true}});
  }

  void set_fault(const std::string& service, const Fault& f) {
    std::lock_guard<std::mutex> g(mu);
    // A fault with nothing set removes the entry. Requests already waiting hold their own copy and
    // are not affected.
    if (f.any())
      faults[service] = f;
    else
      faults.erase(service);
  }

  void reset(const std::string& service) {
    std::lock_guard<std::mutex> g(mu);
    if (service.empty())
      faults.clear();
    else
      faults.erase(service);
    // Changed under mu, so wait() cannot test the old value and then sleep through the
    // notification.
    ++generation;
    wake.notify_all();
  }

  std::vector<LoggedRequest> requests(const std::string& service) const {
    std::lock_guard<std::mutex> g(mu);
    std::vector<LoggedRequest> out;
    for (const LoggedRequest& r : log)
      if (service.empty() || r.service == service) out.push_back(r);
    return out;
  }

  // The fault of this request: counts and logs it, and uses up one of `times`.
  Fault take(const std::string& key, const Request& req, std::string_view rest) {
    std::lock_guard<std::mutex> g(mu);
    // Counted and logged before the fault is looked up, so requests that end up dropped or delayed
    // appear too.
    ++hits[key];
    last.insert_or_assign(key, req);
    log.push_back({key, req.method, std::string(rest), masked_query(req.query), orv::clock().now()});
    if (log.size() > kLogMax) log.pop_front();
    auto it = faults.find(key);
    if (it == faults.end()) return {};
    // The fault's path may match anywhere in the rest of the path; a request that does not match
    // uses up none of `times`.
    if (!it->second.path.empty() && rest.find(it->second.path) == std::string_view::npos) return {};
    // Copied first, because the erase below destroys the entry. With times = 2 the second match
    // removes the fault and the third request is answered normally; times = 0 never counts down.
    Fault f = it->second;
    if (f.times > 0 && --it->second.times == 0) faults.erase(it);
    return f;
  }

  enum class Waited { kElapsed, kReset, kStopping };
  // Waits real time, cut short by a reset or by the simulator stopping.
  Waited wait(double seconds) {
    std::unique_lock<std::mutex> g(mu);
    uint64_t gen = generation;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Releases mu while sleeping, so other requests go on. The condition is tested again at each
    // wake-up, which covers spurious ones.
    wake.wait_until(g, until, [&] { return stopping || generation != gen; });
    return stopping ? Waited::kStopping : generation != gen ? Waited::kReset : Waited::kElapsed;
  }

  static Reply handle(const std::shared_ptr<Core>& core, const Request& req) {
    if (req.path.rfind("/_sim/", 0) == 0) return core->control(req);
    for (const Service& s : core->services) {
      std::string prefix = "/" + s.key;
      if (req.path.rfind(prefix, 0) != 0) continue;
      std::string_view rest = std::string_view(req.path).substr(prefix.size());
      // The key must end at a slash or at the end of the path: "/telegram_link/x" also starts with
      // "/telegram", but its rest "_link/x" is refused here and the search goes on.
      if (!rest.empty() && rest.front() != '/') continue;
      Fault f = core->take(s.key, req, rest);
      if (f.delay > 0) {
        Waited w = core->wait(f.delay);
        if (w == Waited::kReset) f = Fault{};  // healed meanwhile: answer as usual
        // Dropping the connection lets the request finish quickly while the simulator shuts down.
        if (w == Waited::kStopping) f.drop = true;
      }
      if (f.drop) {
        Reply dropped;
        dropped.drop = true;
        return dropped;
      }
      Reply r;
      std::string_view sub = rest.empty() ? "/" : rest;
      if (f.status) {
        r = json_reply(f.status, {{"error", "simulated failure"}});
        // A negative value means no header; a fraction is cut off, so 1.9 is sent as "1".
        if (f.retry_after >= 0)
          r.headers.emplace_back("Retry-After", std::to_string(static_cast<long long>(f.retry_after)));
      } else {
        try {
          // A service with a `shaped` handler gets the fault itself and builds its own answer;
          // `alter` may change only answers with status 200.
          r = s.shaped ? s.shaped(req, sub, f) : s.handle(req, sub);
          if (s.alter && r.status == 200) s.alter(r, sub, f);
        } catch (const std::exception& e) {
          r = json_reply(500, {{"error", e.what()}});
        }
      }
      if (s.headers)
        for (auto& h : s.headers(req, r.status)) r.headers.push_back(std::move(h));
      // The order matters: damage() needs the final headers and an intact gzip body, corrupt()
      // changes the bytes as they will be sent, and cut() announces the length left by the other
      // two.
      if (f.damaged) damage(r);
      if (f.corrupt) corrupt(r);
      if (f.cut) cut(r);
      return r;
    }
    return json_reply(404, {{"error", "not simulated: " + req.path}});
  }
};

// Each step uses the one before: the directory gives the dataset, the dataset the world, and the
// services read both while being added.
Simulator::Simulator(Options options) : core_(std::make_shared<Core>()) {
  core_->options = std::move(options);
  if (core_->options.data_dir.empty()) core_->options.data_dir = default_data_dir();
  core_->dataset = load_dataset(core_->options.data_dir);
  core_->world = build_world(core_->dataset, core_->options.seed);
  add_standard_services(*this);
  add_live_services(*this);
  core_->update_key_hex = add_update_site(*this);
  add_messenger_services(*this);
}

Simulator::~Simulator() {
  {
    // Waiting requests are woken before the server stops. The block releases mu first, so handlers
    // that still need it can finish during stop().
    std::lock_guard<std::mutex> g(core_->mu);
    core_->stopping = true;
    core_->wake.notify_all();
  }
  if (server_) server_->stop();
}

void Simulator::add_service(Service s) {
  // handle() walks the list without a lock, so it must not grow once the server exists.
  if (server_) throw std::logic_error("add_service after start");
  if (core_->find(s.key)) throw std::logic_error("service " + s.key + " twice");
  core_->services.push_back(std::move(s));
}

int Simulator::start(int port) {
  // The handler captures the core and not `this`, so it does not depend on the Simulator object
  // itself.
  std::shared_ptr<Core> core = core_;
  server_ =
      std::make_unique<server::HttpServer>([core](const Request& req) { return Core::handle(core, req); });
  core_->port = server_->bind("127.0.0.1", port);
  server_->start();
  return core_->port;
}

int Simulator::port() const { return core_->port; }

std::string Simulator::base_url(std::string_view key) const {
  return "http://127.0.0.1:" + std::to_string(core_->port) + "/" + std::string(key);
}

std::map<std::string, std::string> Simulator::env() const {
  std::map<std::string, std::string> out;
  for (const std::string& name : service_names()) {
    // Names without a service get an address that handle() answers with 404, so each listed
    // variable is still set.
    std::string url = base_url("_unserved/" + name);
    for (const Service& s : core_->services)
      if (s.env == name) url = base_url(s.key);
    out["ORVN_URL_" + name] = url;
  }
  return out;
}

std::string Simulator::export_lines() const {
  std::string out;
  for (const auto& [k, v] : env()) out += "export " + k + "=" + v + "\n";
  return out;
}

void Simulator::set_fault(const std::string& service, const Fault& f) {
  if (!core_->find(service)) throw std::invalid_argument("unknown service '" + service + "'");
  core_->set_fault(service, f);
}

void Simulator::reset(const std::string& service) { core_->reset(service); }

int Simulator::hits(const std::string& service) const {
  std::lock_guard<std::mutex> g(core_->mu);
  auto it = core_->hits.find(service);
  return it == core_->hits.end() ? 0 : it->second;
}

std::vector<LoggedRequest> Simulator::requests(const std::string& service) const {
  return core_->requests(service);
}

// Clears only the log; hit counts and last requests stay.
void Simulator::clear_log() {
  std::lock_guard<std::mutex> g(core_->mu);
  core_->log.clear();
}

// Returns a copy of the request as received, whereas the log holds a masked query.
std::optional<Request> Simulator::last_request(const std::string& service) const {
  std::lock_guard<std::mutex> g(core_->mu);
  auto it = core_->last.find(service);
  if (it == core_->last.end()) return std::nullopt;
  return it->second;
}

const World& Simulator::world() const { return core_->world; }
const Dataset& Simulator::dataset() const { return core_->dataset; }
const Options& Simulator::options() const { return core_->options; }
std::string Simulator::update_key_hex() const { return core_->update_key_hex; }
Messenger& Simulator::messenger() const { return core_->messenger; }

// Answers without a network connection, so drops and cuts show up only as fields of the Reply.
Reply Simulator::handle(const Request& req) { return Core::handle(core_, req); }

std::unique_ptr<Simulator> start_simulator(Options options) {
  auto sim = std::make_unique<Simulator>(std::move(options));
  // Port 0 lets the system choose a free port; port() and base_url() give it afterwards.
  sim->start(0);
  return sim;
}

}  // namespace orv::sim
