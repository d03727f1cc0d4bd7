// The services the program reads at start-up and in its price loop, each
// at the path the program asks for below its base address.
#include <memory>
#include <mutex>

#include "core/util/clock.h"
#include "core/util/gzip.h"
#include "sim/documents.h"
#include "sim/simulator.h"

namespace orv::sim {

using server::Reply;
using server::Request;

namespace {

// Leaves the status at Reply's default; not_found() and the key check set their own.
Reply body(std::string bytes, std::string content_type = "application/json; charset=utf-8") {
  Reply r;
  r.content_type = std::move(content_type);
  r.body = std::move(bytes);
  return r;
}

Reply not_found() {
  Reply r = body("{\"error\":\"not found\"}");
  r.status = 404;
  return r;
}

// A document that does not change with time, rendered at its first request.
class Once {
 public:
  // Simultaneous first requests wait for one rendering. If `make` throws, the flag stays unset and
  // the next request tries again. The reference is valid as long as this object lives.
  template <class F>
  const std::string& get(F make) {
    std::call_once(flag_, [&] { text_ = make(); });
    return text_;
  }

 private:
  std::once_flag flag_;
  std::string text_;
};

}  // namespace

// The handlers keep references to the world and the dataset, so both must be loaded before this
// call and outlive the services; the key is copied.
void add_standard_services(Simulator& sim) {
  const World& world = sim.world();
  const Dataset& data = sim.dataset();
  std::string key = sim.options().skinstrack_key;

  sim.add_service({"skins", "SKINS", [&data](const Request&, std::string_view path) {
                     return path == "/skins.json" ? body(data.skins) : not_found();
                   }});

  sim.add_service({"localization", "LOCALIZATION", [&data](const Request&, std::string_view path) {
                     for (const auto& [lang, text] : data.localization)
                       if (path == "/csgo_" + lang + ".json") return body(text);
                     return not_found();
                   }});

  // The list carries its own time, so it is rendered per request.
  sim.add_service({"market", "MARKET", [&world](const Request&, std::string_view path) {
                     if (path != "/api/v2/prices/USD.json") return not_found();
                     return body(dump_compact(market_list(world, orv::clock().now())));
                   }});

  // A once_flag cannot be copied, so the handler holds a shared pointer, and copies of the handler
  // share one rendered text.
  auto bulk = std::make_shared<Once>();
  sim.add_service({"steam_bulk", "STEAM_BULK", [&world, bulk](const Request&, std::string_view path) {
                     if (path != "/latest/steam.json") return not_found();
                     return body(bulk->get([&] { return dump_compact(steam_bulk(world)); }));
                   }});

  // Skinstrack wants its key and answers gzip-compressed.
  auto list = std::make_shared<Once>();
  sim.add_service(
      {"skinstrack", "SKINSTRACK", [&world, list, key](const Request& req, std::string_view path) {
         if (path != "/v2/free/items") return not_found();
         std::string sent = req.header("x-api-key");
         // With no key configured any non-empty key passes; otherwise it must match exactly.
         if (sent.empty() || (!key.empty() && sent != key)) {
           Reply r = body("{\"error\":\"Invalid API key\"}");
           r.status = 401;
           return r;
         }
         // The compressed bytes are what is cached, so packing happens once. The header below must
         // go with them: clients need it to unpack, and damage() in the simulator looks for it
         // before cutting the body.
         Reply r = body(list->get([&] { return gzip_compress(dump_compact(skinstrack(world)), 6); }));
         r.headers.emplace_back("Content-Encoding", "gzip");
         return r;
       }});

  // The rates depend on the current time, so they are rendered per request and not kept in a Once.
  sim.add_service({"cbr", "CBR", [&world](const Request&, std::string_view path) {
                     if (path != "/daily_json.js") return not_found();
                     return body(daily_rates(world, orv::clock().now()).dump(4, ' ', false),
                                 "application/javascript; charset=utf-8");
                   }});
}

}  // namespace orv::sim
