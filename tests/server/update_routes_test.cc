// GET and POST /api/update over HTTP, before the start-up is ready, against
// the simulated update site.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/updater/hex.h"
#include "core/updater/updater.h"
#include "sim/simulator.h"
#include "support/fake_clock.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"
#include "support/wait.h"

namespace orv::server {
namespace {

namespace fs = std::filesystem;
using test::raw_get;
using test::raw_post;

// Runs the update routes against one simulator shared by the suite, with a new updater, sandbox
// and server for each test. The install hooks are replaced, so an install can run to its end
// inside the test process.
class UpdateRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim::Options o;
    o.data_dir = sim::demo_dir();
    // The suite owns this raw pointer from here until TearDownTestSuite deletes it.
    sim_ = sim::start_simulator(o).release();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    // The simulator outlives each test, so a fault set by one must be cleared before the next.
    sim_->reset();
    updater::InstallHost h;
    // The flag is read when the hook is called, not when the updater is built, so a test can
    // switch it halfway.
    h.is_installed_build = [this] { return installed.load(); };
    h.exe_dir = [this] { return box.root(); };
    h.programs_dir = [this] { return box.root(); };
    h.temp_dir = [this] { return box.root() / "tmp"; };
    // Starting the installer does nothing and exiting only raises a flag; a real exit would end
    // the test run.
    h.start_detached = [](const fs::path&, const std::vector<std::string>&) {};
    h.exit_now = [this](int) { exited = true; };
    auto hex = updater::from_hex(sim_->update_key_hex());
    updater::PublicKey key{};
    // The key comes from the simulator that signs the manifest, so its signature verifies.
    std::copy(hex->begin(), hex->end(), key.begin());
    api.app.updater.set(std::make_shared<updater::Updater>(
        updater::Updater::Config{{sim_->base_url("update") + "/update.json"}, key, h}));
  }

  Json get(const std::string& target, int* status = nullptr) {
    auto r = raw_get(api.port(), target);
    if (status) *status = r.status;
    return parse_json(r.body);
  }
  Json post(int* status) {
    auto r = raw_post(api.port(), "/api/update", "");
    *status = r.status;
    return parse_json(r.body);
  }

  static sim::Simulator* sim_;
  test::Sandbox box;
  test::FastClock clock;
  // Holds the address of clock, so it must be declared after it and be destroyed before it.
  test::ScopedClock scoped{&clock};
  test::TestApi api;  // never ready: both routes are served before ready
  std::atomic<bool> installed{true};
  // Atomic, because the install goes on after the POST has replied while the test thread polls
  // this flag.
  std::atomic<bool> exited{false};
};
sim::Simulator* UpdateRoutes::sim_ = nullptr;

// Counts the requests that reach the site to tell a fetched answer from a remembered one, since
// both look alike in the reply.
TEST_F(UpdateRoutes, GetChecksOnlyWhenAskedAndForcesOnlyForForceOneGivenOnce) {
  int status = 0;
  Json idle = get("/api/update", &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(idle,
            parse_json(R"({"current": "1.0.0", "latest": null, "available": false, "notes": "", "size": 0,
      "error": null, "can_install": true, "why_not": "",
      "dl": {"running": false, "done": 0, "total": 0, "error": null, "stage": ""}})"));
  EXPECT_EQ(get("/api/update?check=")["latest"], nullptr);  // an empty value counts as absent
  EXPECT_EQ(sim_->hits("update"), 0);

  int before = sim_->hits("update");
  EXPECT_EQ(get("/api/update?check=1")["latest"], "1.0.1");
  struct Case {
    const char* query;
    bool fetches;  // within 6 hours of the last check, only a forced check fetches
  };
  // A doubled force=1 does not force, but "force=&force=1" does: the empty value is dropped, which
  // leaves one.
  for (const Case& c : std::vector<Case>{{"check=1", false},
                                         {"force=0", false},
                                         {"force=1&force=1", false},
                                         {"force=yes", false},
                                         {"force=1", true},
                                         {"check=1&force=1", true},
                                         {"force=&force=1", true}}) {
    // Taken anew for each row, so a row is judged by its own requests alone.
    int hits = sim_->hits("update");
    Json r = get(std::string("/api/update?") + c.query);
    EXPECT_EQ(r["available"], true) << c.query;
    EXPECT_EQ(sim_->hits("update") - hits, c.fetches ? 1 : 0) << c.query;
  }
  // The count started at 0; the first check and the three forcing rows bring it to 4.
  EXPECT_GT(sim_->hits("update"), before);
}

TEST_F(UpdateRoutes, PostRefusesWith400AndStartsOneInstallWhenItCan) {
  int status = 0;
  // No check has run yet, so no newer version is known and the install is refused.
  EXPECT_EQ(post(&status), parse_json(R"({"error": "Новой версии нет."})"));
  EXPECT_EQ(status, 400);

  get("/api/update?check=1");
  // A newer version is known by now, so this refusal can only come from the build not being an
  // installed one.
  installed = false;
  EXPECT_EQ(post(&status)["error"], updater::kDevelopmentRun);
  EXPECT_EQ(status, 400);

  installed = true;
  // Holds back one answer by 0.3 seconds, so the download is still running when both posts below
  // are answered. Without it the install could finish first and the running checks would depend on
  // timing.
  sim_->set_fault("update", sim::parse_fault_spec("delay:0.3,times:1"));
  Json r = post(&status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(r["dl"]["running"], true);
  EXPECT_EQ(r["dl"]["stage"], updater::kDownloading);
  // The full size is already known while the download is still running.
  EXPECT_EQ(r["dl"]["total"], 600000);
  // A second request while downloading answers the state and starts nothing.
  Json again = post(&status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(again["dl"]["running"], true);
  // The exit hook marks the end of the install, so the final state is read only after it has
  // fired.
  ASSERT_TRUE(test::wait_for([&] { return exited.load(); }));
  Json done = get("/api/update");
  EXPECT_EQ(done["dl"]["stage"], updater::kInstalling);
  // Equals the total reported at the start, so the whole file arrived.
  EXPECT_EQ(done["dl"]["done"], 600000);
}

}  // namespace
}  // namespace orv::server
