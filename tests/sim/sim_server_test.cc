// orvane-sim over HTTP, read with the program's own client: each service at
// the program's path in the real shape, and the fault switches.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/util/gzip.h"
#include "sim/simulator.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv::sim {
namespace {

// One simulator is started for the whole suite and shared by its tests through sim_. Faults live
// in that shared object, so SetUp resets it before each test; otherwise a switch set by one test
// would still act on the requests of the next.
class SimServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Options o;
    o.data_dir = demo_dir();
    // release() gives the ownership to the raw static pointer, and TearDownTestSuite deletes it.
    sim_ = start_simulator(o).release();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { sim_->reset(); }

  static std::string url(const std::string& service, const std::string& path) {
    return sim_->base_url(service) + path;
  }
  // http_get throws on an error status before anything is parsed, so tests can expect HttpError
  // straight from this call. The 10 is the client's time-out in seconds.
  static Json get_json(const std::string& service, const std::string& path) {
    return parse_json(http_get(url(service, path), 10));
  }
  // Uses the steady clock, so a change of the system time cannot distort the result.
  static double seconds_of(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  static Simulator* sim_;
};
Simulator* SimServer::sim_ = nullptr;

TEST_F(SimServer, ServesEveryStartUpServiceAtTheProgramsPathInItsShape) {
  Json skins = get_json("skins", "/skins.json");
  ASSERT_TRUE(skins.is_array());
  // Compared as raw text and not as parsed JSON, so even a change of spacing or key order fails.
  EXPECT_EQ(http_get(url("skins", "/skins.json")), sim_->dataset().skins);  // byte for byte

  for (const char* lang : kLanguages) {
    Json doc = get_json("localization", "/csgo_" + std::string(lang) + ".json");
    EXPECT_TRUE(doc["lang"]["Tokens"].is_object()) << lang;
  }

  Json market = get_json("market", "/api/v2/prices/USD.json");
  EXPECT_EQ(market["success"], true);
  EXPECT_EQ(market["currency"], "USD");
  EXPECT_EQ(market["items"].size(), sim_->world().items().size());

  Json bulk = get_json("steam_bulk", "/latest/steam.json");
  // The first entry stands for the shape of the others, so the document must not be empty.
  const Json& one = bulk.begin().value();
  for (const char* k : {"last_24h", "last_7d", "last_30d", "last_90d"}) EXPECT_TRUE(one.contains(k)) << k;

  Json rates = get_json("cbr", "/daily_json.js");
  EXPECT_GT(*as_number(field(rates["Valute"]["USD"], "Value")), 0);

  // Skinstrack checks its key and sends gzip, which the client's magic-byte
  // check unpacks.
  HttpRequest req;
  // http_send returns the answer as it came: an error status does not throw, and the body is still
  // packed. That is why this test checks the status and unpacks the gzip itself.
  req.url = url("skinstrack", "/v2/free/items");
  req.headers = {{"x-api-key", sim_->options().skinstrack_key}, {"Accept", "application/json"}};
  HttpResponse res = http_send(req);
  ASSERT_EQ(res.status, 200);
  ASSERT_TRUE(is_gzip(res.body));
  Json list = parse_json(gzip_decompress(res.body));
  const Json& item = list["data"]["items"][0];
  EXPECT_TRUE(item["market_hash_name"].is_string());
  EXPECT_EQ(item["prices"][0]["provider"], "steam");
  EXPECT_TRUE(item["prices"][0]["meta"].contains("buy_order"));

  EXPECT_EQ(sim_->last_request("skinstrack")->header("x-api-key"), sim_->options().skinstrack_key);
}

TEST_F(SimServer, SkinstrackRefusesAMissingOrWrongKey) {
  // The empty string stands for a missing key: the header is then left out altogether, not sent
  // empty.
  for (const std::string& key : {std::string(), std::string("not-the-key")}) {
    HttpRequest req;
    req.url = url("skinstrack", "/v2/free/items");
    if (!key.empty()) req.headers = {{"x-api-key", key}};
    EXPECT_EQ(http_send(req).status, 401) << key;
  }
}

TEST_F(SimServer, PointsEveryServiceOfTheProgramAtItselfAndRefusesTheUnserved) {
  std::map<std::string, std::string> env = sim_->env();
  for (const std::string& name : service_names()) {
    ASSERT_TRUE(env.count("ORVN_URL_" + name)) << name;
    // rfind with position 0 can match only at the start, so this is a prefix test. The slash after
    // the port matters: without it, port 8080 would also accept an address on port 80801.
    EXPECT_EQ(env["ORVN_URL_" + name].rfind("http://127.0.0.1:" + std::to_string(sim_->port()) + "/", 0), 0u);
  }
  EXPECT_EQ(env["ORVN_URL_MARKET"], sim_->base_url("market"));
  // Every service is simulated now; the address a service without one would
  // get is refused.
  try {
    http_get(sim_->base_url("_unserved/OTHER") + "/x", 5);
    FAIL() << "an unserved service answered";
  } catch (const HttpError& e) {
    // A 404 shows that the simulator answered and refused; a failed connection would raise
    // TransportError instead.
    EXPECT_EQ(e.status(), 404);
  }
  // The newline belongs to the search, so the address must end there and a longer one would not
  // match.
  EXPECT_NE(sim_->export_lines().find("export ORVN_URL_SKINS=" + sim_->base_url("skins") + "\n"),
            std::string::npos);
}

TEST_F(SimServer, StatusAndDamagedBodySwitchesActOnTheirServiceOnly) {
  Fault status;
  status.status = 503;
  sim_->set_fault("market", status);
  // Caught by hand because EXPECT_THROW could not look at the status inside the exception.
  try {
    http_get(url("market", "/api/v2/prices/USD.json"), 5);
    FAIL() << "no error status";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 503);
  }
  EXPECT_NO_THROW(get_json("steam_bulk", "/latest/steam.json"));

  Fault damaged;
  damaged.damaged = true;
  sim_->set_fault("steam_bulk", damaged);
  // This call does not throw: the damaged body arrives with a good status, and only parsing it
  // shows the damage.
  std::string body = http_get(url("steam_bulk", "/latest/steam.json"), 5);
  EXPECT_FALSE(try_parse_json(body));
  // Inside gzip: the stream unpacks, the JSON in it is cut.
  sim_->set_fault("skinstrack", damaged);
  HttpRequest req;
  req.url = url("skinstrack", "/v2/free/items");
  req.headers = {{"x-api-key", "demo"}};
  HttpResponse packed = http_send(req);
  ASSERT_TRUE(is_gzip(packed.body));
  std::string text = gzip_decompress(packed.body);
  EXPECT_FALSE(try_parse_json(text));
  // The beginning is still intact, so the text was cut at its end and not replaced by something
  // else.
  EXPECT_EQ(text.rfind("{\"data\":{\"items\":[", 0), 0u);

  // Resetting by name clears that one service. The 503 put on market at the top of the test must
  // survive it, which the last line checks.
  sim_->reset("steam_bulk");
  EXPECT_NO_THROW(get_json("steam_bulk", "/latest/steam.json"));
  EXPECT_THROW(http_get(url("market", "/api/v2/prices/USD.json"), 5), HttpError);  // still failing
}

TEST_F(SimServer, DropAndDelaySwitchesLookLikeADeadOrSlowService) {
  Fault drop;
  drop.drop = true;
  sim_->set_fault("skins", drop);
  // TransportError and not HttpError, since a dropped connection brings no status at all.
  EXPECT_THROW(http_get(url("skins", "/skins.json"), 5), TransportError);

  Fault slow;
  slow.delay = 0.3;
  sim_->set_fault("cbr", slow);
  // Only a lower bound is checked, as a busy machine may take longer than the delay.
  EXPECT_GE(seconds_of([] { get_json("cbr", "/daily_json.js"); }), 0.3);

  // Slower than the client waits: its time-out fires.
  slow.delay = 60;
  sim_->set_fault("cbr", slow);
  try {
    http_get(url("cbr", "/daily_json.js"), 0.3);
    FAIL() << "no time-out";
  } catch (const TransportError& e) {
    EXPECT_TRUE(e.timed_out());
  }
}

TEST_F(SimServer, AResetReleasesARequestThatIsBeingDelayed) {
  Fault slow;
  slow.delay = 60;
  slow.status = 500;  // healed by the reset too
  sim_->set_fault("market", slow);
  int before = sim_->hits("market");
  // launch::async forces a thread of its own. A deferred call would not send the request until
  // get(), and the wait for the hit below would fail.
  auto pending = std::async(std::launch::async, [] { return get_json("market", "/api/v2/prices/USD.json"); });
  // The reset must come after the request has reached the simulator; an earlier one would clear
  // the fault first and the test would show nothing about a delay in progress.
  ASSERT_TRUE(test::wait_for([&] { return sim_->hits("market") == before + 1; }));
  sim_->reset();
  // Ten seconds is far below the 60 of the delay, so the request can succeed in this time only if
  // the reset woke it.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // get() rethrows what the request threw, so a status of 500 still applied after the wait would
  // fail here.
  EXPECT_EQ(pending.get()["success"], true);
}

TEST_F(SimServer, TimesLimitsAFaultToTheNextRequests) {
  sim_->set_fault("market", parse_fault_spec("status:500,times:2"));
  // With times:2 requests one and two fail, and the third, below, is served normally.
  for (int i = 0; i < 2; ++i) EXPECT_THROW(get_json("market", "/api/v2/prices/USD.json"), HttpError) << i;
  EXPECT_EQ(get_json("market", "/api/v2/prices/USD.json")["success"], true);
}

TEST_F(SimServer, TheControlRouteSetsReportsAndResetsFaults) {
  auto post = [](const std::string& path, const std::string& body) {
    return test::raw_post(sim_->port(), path, body, "Content-Type: application/json\r\n");
  };
  EXPECT_EQ(post("/_sim/fault", R"({"service": "market", "status": 502})").status, 200);
  EXPECT_EQ(post("/_sim/fault", R"({"service": "skins", "delay": 0.1, "damaged": true, "times": 3})").status,
            200);
  Json state = parse_json(test::raw_get(sim_->port(), "/_sim/state").body);
  // The state lists just the switches that were set, with no default values, so whole objects can
  // be compared.
  EXPECT_EQ(state["faults"]["market"], Json({{"status", 502}}));
  EXPECT_EQ(state["faults"]["skins"], Json({{"delay", 0.1}, {"damaged", true}, {"times", 3}}));
  EXPECT_TRUE(state["hits"].contains("skinstrack"));
  try {
    http_get(url("market", "/api/v2/prices/USD.json"), 5);
    FAIL();
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 502);
  }

  // Refused: unknown service, unknown switch, a bad value, a body that is no object.
  for (const char* bad :
       {R"({"service": "nope", "status": 500})", R"({"service": "market", "explode": true})",
        R"({"service": "market", "status": 99})", R"({"service": "market", "delay": "long"})", R"([1, 2])",
        "not json"})
    EXPECT_EQ(post("/_sim/fault", bad).status, 400) << bad;

  // The fault on skins stays after this reset, its three uses unspent as nothing has asked for
  // skins. The empty body below must clear it, or the final state would not be an empty object.
  EXPECT_EQ(post("/_sim/reset", R"({"service": "market"})").status, 200);
  EXPECT_NO_THROW(get_json("market", "/api/v2/prices/USD.json"));
  EXPECT_EQ(post("/_sim/reset", "").status, 200);
  EXPECT_EQ(parse_json(test::raw_get(sim_->port(), "/_sim/state").body)["faults"], Json::object());
}

TEST(SimFaultSpec, ReadsTheCommandLineForm) {
  Fault f = parse_fault_spec("status:429, delay:1.5,times:2");
  EXPECT_EQ(f.status, 429);
  EXPECT_DOUBLE_EQ(f.delay, 1.5);
  EXPECT_EQ(f.times, 2);
  EXPECT_TRUE(parse_fault_spec("drop").drop);
  EXPECT_TRUE(parse_fault_spec("damaged").damaged);
  // The spelling "short" sets the field named cut, in this form and in the JSON form alike.
  Fault update = parse_fault_spec("bad_sig,changed,corrupt,short");
  EXPECT_TRUE(update.bad_sig && update.changed && update.corrupt && update.cut);
  EXPECT_EQ(fault_to_json(update), parse_json(R"({"corrupt": true, "short": true, "bad_sig": true, "changed": true})"));
  EXPECT_TRUE(fault_from_json(parse_json(R"({"short": true})")).cut);
  // One input for each kind of refusal: text for a number, a status out of range, a negative or
  // huge delay, a value on a plain switch, an unknown switch, a negative count.
  for (const char* bad :
       {"status:abc", "status:700", "delay:-1", "delay:1e9", "drop:1", "explode", "times:-2"})
    EXPECT_THROW(parse_fault_spec(bad), std::invalid_argument) << bad;
}

TEST(SimProgram, PrintsItsAddressesServesThemAndTakesFaultsAtStart) {
  // Port 0 lets the system pick a free port, so the addresses have to be read from the program's
  // output.
  test::Child sim(std::string(ORVN_BINARY_DIR) + "/orvane-sim",
                  {"--port", "0", "--data", "demo", "--fault", "market=status:500"});
  std::map<std::string, std::string> env;
  for (;;) {
    auto line = sim.read_line(20);
    ASSERT_TRUE(line) << "no ready line";
    if (line->rfind("# ready", 0) == 0) break;
    if (line->rfind("# update key: ", 0) == 0) {
      // The prefix has 14 characters, and a 32-byte key takes 64 hex digits.
      EXPECT_EQ(line->size(), 14u + 64u) << *line;
      continue;
    }
    ASSERT_EQ(line->rfind("export ORVN_URL_", 0), 0u) << *line;
    auto eq = line->find('=');
    // "export " is 7 characters long. In "export ORVN_URL_SKINS=..." the equals sign is at 21, so
    // the name is the 14 characters from 7, and the address starts at 22.
    env[line->substr(7, eq - 7)] = line->substr(eq + 1);
  }
  EXPECT_EQ(env.size(), service_names().size());
  EXPECT_TRUE(parse_json(http_get(env["ORVN_URL_SKINS"] + "/skins.json", 10)).is_array());
  EXPECT_THROW(http_get(env["ORVN_URL_MARKET"] + "/api/v2/prices/USD.json", 10), HttpError);
  // The program has to handle SIGTERM and end with code 0, not merely die of the signal.
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(10), 0);
}

TEST(SimProgram, WritesADataFolderAndRefusesBadArguments) {
  test::Sandbox box;
  std::string exe = std::string(ORVN_BINARY_DIR) + "/orvane-sim";
  // With --write the program ends by itself, so no signal is sent; --time fixes the stamp that is
  // checked below.
  test::Child write(exe, {"--data", "demo", "--write", box.data().string(), "--time", "1760000000"});
  EXPECT_EQ(write.wait(30), 0) << write.rest_of_output();
  EXPECT_EQ(parse_json(box.read("data/market_prices.json"))["time"], 1760000000);
  EXPECT_EQ(box.read("data/skins.json"), load_dataset(demo_dir()).skins);

  // The first element spells out its type so that the braced list has one; the others are
  // converted to it.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--fault", "market"},
                                       {"--fault", "nope=drop"},
                                       {"--fault", "market=explode"},
                                       {"--port", "70000"},
                                       {"--whatever"}}) {
    test::Child c(exe, bad);
    EXPECT_EQ(c.wait(20), 2) << bad[0] << " " << bad.back();
  }
}

}  // namespace
}  // namespace orv::sim
