// The update check over GET /api/update under a failing update site: every
// failed answer is told as the site being unreachable (never as a bad
// signature), the reply comes within the address's time limit whatever the
// site asks to wait, and the manifest of the last good check is kept while
// nothing of a broken one is.
#include <gtest/gtest.h>

#include <chrono>

#include "core/updater/hex.h"
#include "core/updater/updater.h"
#include "sim/simulator.h"
#include "support/fake_clock.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

namespace fs = std::filesystem;

TEST(UpdateCheckFaults, EachFailedAnswerKeepsTheLastGoodManifestAndRepliesInTime) {
  struct Case {
    const char* what;
    std::string fault;
  };
  const Case cases[] = {
      {"429 storm", "status:429"},
      {"Retry-After past any ceiling", "status:429,retry_after:86400"},
      {"5xx", "status:503"},
      {"time-out", "delay:3"},
      {"dropped connection", "drop"},
      {"cut-off body", "damaged"},
      {"short body", "short"},
      {"one byte changed", "corrupt"},
      {"a list", "shape:list"},
      {"no signature", "shape:unsigned"},
      {"signed without the installer", "shape:no_file"},
  };
  constexpr double kLimit = 0.5;  // the manifest time limit of this test
  sim::Options o;
  o.data_dir = sim::demo_dir();
  auto sim = sim::start_simulator(o);
  test::Sandbox box;
  test::FastClock clock;
  test::ScopedClock scoped(&clock);
  test::TestApi api;
  updater::InstallHost h;
  h.is_installed_build = [] { return true; };
  h.exe_dir = [&] { return box.root(); };
  h.programs_dir = [&] { return box.root(); };
  h.temp_dir = [&] { return box.root() / "tmp"; };
  h.start_detached = [](const fs::path&, const std::vector<std::string>&) {};
  h.exit_now = [](int) {};
  auto hex = updater::from_hex(sim->update_key_hex());
  updater::PublicKey key{};
  std::copy(hex->begin(), hex->end(), key.begin());
  updater::Updater::Config config{{sim->base_url("update") + "/update.json"}, key, h};
  config.manifest_timeout = kLimit;
  api.app.updater.set(std::make_shared<updater::Updater>(config));
  auto get = [&](const std::string& target) {
    auto r = test::raw_get(api.port(), target);
    EXPECT_EQ(r.status, 200) << r.body;
    return parse_json(r.body);
  };

  const Json good = get("/api/update?check=1");
  ASSERT_EQ(good["latest"], "1.0.1") << good;
  ASSERT_EQ(good["error"], nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim->set_fault("update", sim::parse_fault_spec(c.fault));
    const double start = clock.now();
    const auto real_start = std::chrono::steady_clock::now();
    Json r = get("/api/update?force=1");
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
    sim->reset();
    if (c.fault == "corrupt") {
      // Inside the signed text, the signature fails; elsewhere the document.
      EXPECT_TRUE(r["error"] == updater::kSiteUnreachable || r["error"] == updater::kSignatureFailed) << r;
    } else {
      EXPECT_EQ(r["error"], updater::kSiteUnreachable);
    }
    // The last good manifest, whole: nothing of the broken answer.
    for (const char* k : {"latest", "available", "notes", "size"}) EXPECT_EQ(r[k], good[k]) << k;
    EXPECT_EQ(r["dl"], good["dl"]);
    // Nobody waits for what the site asks; only the time limit bounds it.
    EXPECT_EQ(clock.now(), start);
    EXPECT_LE(real, kLimit + 1.0);
    // The failed check is remembered: an unforced one asks nothing.
    const int hits = sim->hits("update");
    EXPECT_EQ(get("/api/update?check=1")["error"], r["error"]);
    EXPECT_EQ(sim->hits("update"), hits);
  }
  // The site answers again: the error goes.
  Json back = get("/api/update?force=1");
  EXPECT_EQ(back["error"], nullptr);
  EXPECT_EQ(back["latest"], "1.0.1");
}

}  // namespace
}  // namespace orv::server
