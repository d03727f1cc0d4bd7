// The simulated update site and mirror read by the program's own updater:
// signed manifests, the installer, and the faults a real site can have.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/net/http_client.h"
#include "core/updater/hex.h"
#include "core/updater/updater.h"
#include "core/util/fs.h"
#include "sim/simulator.h"
#include "sim/update_site.h"
#include "support/fake_clock.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv::sim {
namespace {

namespace fs = std::filesystem;
using updater::Updater;

// The simulator is shared by the suite and reset before each test, while the sandbox, the clock
// and the records of started installers and exits are new for every test.
class SimUpdateSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Options o;
    o.data_dir = demo_dir();
    sim_ = start_simulator(o).release();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { sim_->reset(); }

  // An updater that trusts the simulator's key and records the installer
  // start and the exit instead of doing them.
  std::unique_ptr<Updater> updater() {
    // The hooks point back into the fixture, so an Updater must not outlive the test that made it.
    updater::InstallHost h;
    h.is_installed_build = [] { return true; };
    h.exe_dir = [this] { return box.root(); };
    h.programs_dir = [this] { return box.root(); };
    h.temp_dir = [this] { return box.root() / "tmp"; };
    // start_install() can return before the install is over, and the hooks may run on another
    // thread; hence the lock here and the atomic exited.
    h.start_detached = [this](const fs::path& p, const std::vector<std::string>&) {
      std::lock_guard<std::mutex> g(mu);
      started.push_back(p);
    };
    h.exit_now = [this](int) { exited = true; };
    auto hex = updater::from_hex(sim_->update_key_hex());
    updater::PublicKey key{};
    // std::copy does not check the target's size, so the decoded key must not be longer than
    // PublicKey.
    std::copy(hex->begin(), hex->end(), key.begin());
    // The order of the addresses matters: the tests expect the mirror to be asked only after the
    // main site has failed.
    return std::make_unique<Updater>(Updater::Config{
        {sim_->base_url("update") + "/update.json", sim_->base_url("update_mirror") + "/update.json"},
        key,
        h});
  }
  Json install(Updater& up) {
    up.start_install();
    // A successful install shows by the exit hook, a failed one by running turning false, so
    // either ends the wait. Nothing sets exited back, so no install should be waited for after a
    // successful one in the same test.
    EXPECT_TRUE(test::wait_for([&] { return exited.load() || !up.result()["dl"]["running"].get<bool>(); }));
    return up.result()["dl"];
  }

  static Simulator* sim_;
  test::Sandbox box;
  test::FastClock clock;
  // Declared after clock and so destroyed before it: the previous clock is back in place before
  // this one goes away.
  test::ScopedClock scoped{&clock};
  std::mutex mu;
  std::vector<fs::path> started;
  std::atomic<bool> exited{false};
};
Simulator* SimUpdateSite::sim_ = nullptr;

TEST_F(SimUpdateSite, OffersASignedNewerVersionWhoseInstallerArrivesWhole) {
  auto up = updater();
  Json r = up->check();
  EXPECT_TRUE(r["error"].is_null()) << r.dump();
  EXPECT_EQ(r["latest"], "1.0.1");
  EXPECT_EQ(r["available"], true);
  EXPECT_EQ(r["size"], 600000);
  EXPECT_NE(r["notes"].get<std::string>().find("StatTrak™"), std::string::npos);
  Json dl = install(*up);
  EXPECT_TRUE(exited);
  EXPECT_EQ(dl["done"], 600000);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(read_file(started[0])->size(), 600000u);
  EXPECT_EQ(sim_->hits("update_mirror"), 0);
  // The installer's path was asked percent-encoded.
  EXPECT_EQ(sim_->last_request("update")->path, "/update/files/Orvane%20Setup%201.0.1.exe");
}

TEST_F(SimUpdateSite, ManifestFaultsFallBackToTheMirrorOrEndWithTheirMessage) {
  struct Case {
    const char* site;
    const char* mirror;
    const char* error;  // nullptr: the check succeeds from the mirror
  };
  // An empty mirror means that the mirror works. When both sites fail, a bad signature outranks a
  // dead site in either order: bad_sig with drop and drop with changed both report the signature,
  // and only drop with status:500 reports the site as unreachable.
  for (const Case& c : std::vector<Case>{
           {"drop", "", nullptr},
           {"status:503", "", nullptr},
           {"bad_sig", "", nullptr},
           {"changed", "", nullptr},
           {"bad_sig", "drop", updater::kSignatureFailed},
           {"drop", "changed", updater::kSignatureFailed},
           {"drop", "status:500", updater::kSiteUnreachable},
           {"damaged", "", nullptr},  // half a document is no JSON
       }) {
    sim_->reset();
    sim_->set_fault("update", parse_fault_spec(c.site));
    if (*c.mirror) sim_->set_fault("update_mirror", parse_fault_spec(c.mirror));
    // Read after the reset, so that the check below counts just this case's request.
    int mirror_hits = sim_->hits("update_mirror");
    // A new updater for each case, so no result of an earlier check can show through.
    Json r = updater()->check();
    if (c.error) {
      EXPECT_EQ(r["error"], c.error) << c.site << " / " << c.mirror;
      EXPECT_TRUE(r["latest"].is_null());
    } else {
      EXPECT_TRUE(r["error"].is_null()) << c.site << " / " << c.mirror << ": " << r.dump();
      EXPECT_EQ(r["latest"], "1.0.1");
      EXPECT_EQ(sim_->hits("update_mirror"), mirror_hits + 1) << c.site;
    }
  }
}

TEST_F(SimUpdateSite, DownloadFaultsEndTheInstallWithTheirMessage) {
  auto up = updater();
  // The manifest is read before any fault is set, so that times:1 is spent on the installer's
  // download.
  up->check();
  // A changed byte and a body cut short at its own length fail the checksum.
  for (const char* fault : {"corrupt", "damaged"}) {
    sim_->set_fault("update", parse_fault_spec(std::string(fault) + ",times:1"));
    Json dl = install(*up);
    EXPECT_EQ(dl["error"], updater::kChecksumMismatch) << fault;
    EXPECT_FALSE(exited);
  }
  // An answer that ends before its announced length fails the download itself.
  sim_->set_fault("update", parse_fault_spec("short,times:1"));
  Json dl = install(*up);
  ASSERT_TRUE(dl["error"].is_string());
  EXPECT_NE(dl["error"], updater::kChecksumMismatch);
  EXPECT_FALSE(dl["error"].get<std::string>().empty());
  EXPECT_FALSE(exited);
  // Covers all three failures above: none of them may have started an installer.
  EXPECT_TRUE(started.empty());
  // Whole again, it installs.
  install(*up);
  EXPECT_TRUE(exited);
}

TEST(SimUpdateProgram, SignsWithAGivenKeyAndServesAGivenInstallerAndVersion) {
  test::Sandbox box;
  fs::path pem = box.root() / "key.pem";
  // Needs the openssl command on the path. Without the key file the rest makes no sense, so a
  // failure ends the test here.
  ASSERT_EQ(
      std::system(("openssl genpkey -algorithm ed25519 -out '" + pem.string() + "' 2>/dev/null").c_str()), 0);
  box.write("setup.bin", "installer bytes");
  test::Child sim(std::string(ORVN_BINARY_DIR) + "/orvane-sim",
                  {"--port", "0", "--data", "demo", "--update-key", pem.string(), "--installer",
                   (box.root() / "setup.bin").string(), "--update-version", "2.3.4"});
  std::string key, site;
  for (;;) {
    auto line = sim.read_line(20);
    ASSERT_TRUE(line) << "no ready line";
    if (line->rfind("# ready", 0) == 0) break;
    if (line->rfind("# update key: ", 0) == 0) key = line->substr(14);
    // The equals sign in the prefix keeps out longer names that also begin with UPDATE. The prefix
    // is 23 characters long, and the address follows it.
    if (line->rfind("export ORVN_URL_UPDATE=", 0) == 0) site = line->substr(23);
  }
  // The expected key is derived from the same file here, independently of the running program.
  EXPECT_EQ(key, SigningKey::from_pem(pem).public_hex());
  Json doc = parse_json(http_get(site + "/update.json", 10));
  EXPECT_EQ(doc["m"]["version"], "2.3.4");
  // The length of "installer bytes": 9 + 1 + 5.
  EXPECT_EQ(doc["m"]["size"], 15);
  EXPECT_EQ(http_get(site + "/files/Orvane%20Setup%202.3.4.exe", 10), "installer bytes");
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(10), 0);
}

}  // namespace
}  // namespace orv::sim
