// Every route of the local API, through the server's front (Host and Origin
// checks, the depth limit, compression) and the dispatch, with the request
// made from the input: its first byte picks the route, the rest is the POST
// body or the GET query. The routes' own field names are in the dictionary
// (routes.dict). The program is ready on the demo catalogue with a price
// book and a data folder of its own; every outside service points at a
// closed port, so a route that fetches fails at once.
#include <cstdlib>
#include <filesystem>

#include "core/data/data_dir.h"
#include "core/data/settings.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/util/fs.h"
#include "fuzz_target.h"
#include "server/app.h"
#include "server/front.h"
#include "server/router.h"

namespace {

orv::server::App& world() {
  static orv::server::App* app = [] {
    auto root = std::filesystem::temp_directory_path() / ("orvane-fuzz-routes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "data");
    orv::set_data_dir(root / "data");
    for (const char* name : {"SKINS", "LOCALIZATION", "MARKET", "MARKET_API", "STEAM_BULK", "SKINSTRACK", "STEAM",
                             "NAMEIDS", "CS2CAP", "CSFLOAT", "TELEGRAM", "TELEGRAM_LINK", "RELAY", "CBR", "UPDATE",
                             "UPDATE_MIRROR"})
      ::setenv((std::string("ORVN_URL_") + name).c_str(), "http://127.0.0.1:1", 1);
    auto* a = new orv::server::App();
    a->open_url = [](const std::string&) { return true; };
    a->show_file = [](const std::filesystem::path&) {};
    auto bytes = orv::read_file(std::filesystem::path(ORVN_SOURCE_DIR) / "tools/sim/demo/skins.json");
    orv::SkinDBOptions options;
    options.load_names = false;
    a->db.set(std::make_shared<orv::SkinDB>(orv::parse_json(*bytes), options));
    auto settings = std::make_shared<orv::Settings>();
    a->settings.set(settings);
    a->prices.set(std::make_shared<orv::PriceBook>(settings));
    a->port.store(8765);
    a->loading.set_ready();
    return a;
  }();
  return *app;
}

}  // namespace

void fuzz_one(std::string_view input) {
  auto& app = world();
  static const auto routes = orv::server::api_routes().index();
  if (input.empty()) return;
  const auto& [method, path] = routes[static_cast<unsigned char>(input[0]) % routes.size()];
  orv::server::Request req;
  req.method = method;
  req.path = path;
  std::string rest(input.substr(1));
  if (method == "GET") {
    req.query = rest;
    req.target = path + "?" + rest;
  } else {
    req.target = path;
    req.body = rest;
  }
  req.headers = {{"host", "127.0.0.1:8765"}, {"accept-encoding", "gzip"}};
  orv::server::Reply reply = orv::server::handle_request(app, orv::server::api_routes(), req);
  if (reply.status < 100 || reply.status > 599) __builtin_trap();
}
