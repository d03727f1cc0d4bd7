#include "fakes/price_fakes.h"

#include <chrono>
#include <filesystem>

#include "server/http_server.h"
#include "support/env.h"
#include "support/sandbox.h"

namespace orv::test {

namespace {

const char* const kVars[] = {"ORVN_URL_MARKET", "ORVN_URL_STEAM_BULK", "ORVN_URL_SKINSTRACK", "ORVN_URL_CBR"};

}  // namespace

PriceFakes::PriceFakes() {
  on_market(
      Answer{200, whole_market_list({market_item("AK-47 | Redline (Field-Tested)", "10.5", "12")}, 1700000000)});
  on_bulk(Answer{
      200, R"J({"AK-47 | Redline (Field-Tested)": {"last_24h": 11.0, "last_7d": 11.5, "last_30d": 12.0}})J"});
  on_skinstrack(Answer{
      200, "{\"items\": [" + skinstrack_item("AK-47 | Redline (Field-Tested)", 11.2, 40, "10.9") + "]}"});
  on_cbr(Answer{200, read_fixture("samples/cbr_daily_json_2022-02-03.json")});
  for (const char* v : kVars) {
    saved_.emplace_back(v, get_env(v));
    set_env(v, http.url());
  }
}

PriceFakes::~PriceFakes() {
  for (const auto& [name, value] : saved_) put_env(name, value);
}

std::string closed_url() {
  // Bind a port, then close it: nothing listens there afterwards.
  int port = 0;
  {
    server::HttpServer listener([](const server::Request&) { return server::Reply{}; });
    port = listener.bind("127.0.0.1", 0);
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string market_list(const std::vector<std::string>& items, long long time) {
  std::string out =
      "{\"success\": true, \"time\": " + std::to_string(time) + ", \"currency\": \"USD\", \"items\": [";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]}";
}

std::string whole_market_list(const std::vector<std::string>& items, long long time) {
  // More than a tenth of the real catalogue's market names.
  constexpr int kStickers = 5000;
  std::vector<std::string> rows(items);
  for (int i = 0; i < kStickers; ++i) rows.push_back(market_item("Sticker | Test " + std::to_string(i), "0.05"));
  return market_list(rows, time);
}

std::string market_item(const std::string& name, const std::string& price, const std::string& volume) {
  return "{\"market_hash_name\": \"" + name + "\", \"price\": " + price + ", \"volume\": " + volume + "}";
}

std::string skinstrack_item(const std::string& name, double price, int count, const std::string& buy_order) {
  std::string meta = buy_order.empty() ? "{}" : "{\"buy_order\": " + buy_order + "}";
  return "{\"market_hash_name\": \"" + name +
         "\", \"prices\": [{\"provider\": \"buff163\", \"price\": 1.0, \"count\": 3}, " +
         "{\"provider\": \"steam\", \"price\": " + std::to_string(price) +
         ", \"count\": " + std::to_string(count) + ", \"meta\": " + meta + "}]}";
}

std::string cbr_doc(const std::string& value, const std::string& nominal, const std::string& date) {
  return "{\"Date\": \"" + date +
         "\", \"Valute\": {\"EUR\": {\"Nominal\": 1, \"Value\": 99.0}, \"USD\": {\"CharCode\": \"USD\"" +
         (nominal.empty() ? std::string() : ", \"Nominal\": " + nominal) + ", \"Value\": " + value + "}}}";
}

void set_mtime(const std::string& path, double unix_seconds) {
  using namespace std::chrono;
  auto sys = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(unix_seconds)));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

}  // namespace orv::test
