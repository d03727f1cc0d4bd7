// The real program's updater: it trusts only the key it was built with, so a
// manifest signed with any other key is refused whatever the environment
// says; and only the per-user installed build may install.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "core/net/urls.h"
#include "core/updater/updater.h"
#include "core/util/json.h"
#include "fakes/fake_http.h"
#include "sim/simulator.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"

namespace orv {
namespace {

Json update_state(int port, const std::string& query = "") {
  auto r = test::raw_get(port, "/api/update" + query);
  EXPECT_EQ(r.status, 200) << r.body;
  return parse_json(r.body);
}

TEST(ProgramUpdater, RefusesManifestsNotSignedWithTheBuildsKeyAndTriesTheEnvironmentsAddressFirst) {
  auto sim = sim::start_simulator();
  test::Sandbox box;
  test::FakeHttp first;
  first.on("/channel/update.json", test::Answer(503, "down"));
  auto env = sim->env();
  env["ORVN_DATA_DIR"] = box.data().string();
  env["PORT"] = "0";
  env["ORVN_UPDATE_URL"] = first.url() + "/channel/update.json?beta=1";
  test::Child program(test::program_path(), {"--headless", "--no-browser"}, env);
  auto port = program.ready_port();
  ASSERT_TRUE(port);
  Json r = update_state(*port, "?check=1");
  EXPECT_EQ(r["error"], updater::kSignatureFailed) << r.dump();
  EXPECT_TRUE(r["latest"].is_null());
  EXPECT_EQ(r["current"], "1.0.0");
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].query.rfind("beta=1&t=", 0), 0u);
  EXPECT_EQ(first.requests()[0].header("User-Agent"), "Orvane/1.0.0");
  EXPECT_EQ(sim->hits("update"), 1);
  EXPECT_EQ(sim->hits("update_mirror"), 1);
  // A development run cannot install, and says so.
  EXPECT_EQ(r["can_install"], false);
  EXPECT_EQ(r["why_not"], updater::kDevelopmentRun);
  program.signal(SIGINT);
  program.wait();
}

TEST(ProgramUpdater, OnlyTheInstalledBuildInThePerUserFolderCanInstall) {
  test::Sandbox box;
  auto per_user = box.root() / "home" / ".local" / "share" / "orvane";
  auto elsewhere = box.root() / "opt" / "orvane";
  for (const auto& prefix : {per_user, elsewhere}) {
    std::string cmd = "cmake --install '" + std::string(ORVN_BINARY_DIR) + "' --prefix '" + prefix.string() +
                      "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  test::FakeHttp offline;
  std::map<std::string, std::string> env{{"ORVN_DATA_DIR", ""},
                                         {"ORVN_STATIC_DIR", ""},
                                         {"PORT", "0"},
                                         {"HOME", (box.root() / "home").string()},
                                         {"XDG_DATA_HOME", ""}};
  for (const std::string& name : service_names()) env["ORVN_URL_" + name] = offline.url();
  for (const auto& [prefix, why_not] : {std::pair{per_user, std::string()},
                                        std::pair{elsewhere, std::string(updater::kNotInstallerFolder)}}) {
    test::Child program((prefix / "orvane").string(), {"--headless", "--no-browser"}, env);
    auto port = program.ready_port();
    ASSERT_TRUE(port) << prefix;
    Json r = update_state(*port);
    EXPECT_EQ(r["can_install"], why_not.empty()) << prefix;
    EXPECT_EQ(r["why_not"], why_not) << prefix;
    program.signal(SIGINT);
    program.wait();
  }
}

}  // namespace
}  // namespace orv
