#include "core/updater/updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/updater/download.h"
#include "core/platform/platform.h"
#include "core/util/fs.h"
#include "fakes/fake_http.h"
#include "sim/update_site.h"
#include "support/fake_clock.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv::updater {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::FakeHttp;

// What the updater asks of the system, recorded instead of done.
struct FakeSystem {
  explicit FakeSystem(const fs::path& root)
      : exe(root / "Programs" / "Orvane"), programs(exe), temp(root / "tmp") {}

  bool installed = true;
  bool packaged = false;
  fs::path exe, programs, temp;
  std::string start_error;  // when set, starting the installer fails with it

  std::mutex mu;
  std::vector<std::pair<fs::path, std::vector<std::string>>> started;
  std::vector<int> exits;
  double slept_before_exit = -1;

  InstallHost host() {
    InstallHost h;
    h.is_installed_build = [this] { return installed; };
    h.is_package_managed = [this] { return packaged; };
    h.exe_dir = [this] { return exe; };
    h.programs_dir = [this] { return programs; };
    h.temp_dir = [this] { return temp; };
    h.start_detached = [this](const fs::path& p, const std::vector<std::string>& args) {
      if (!start_error.empty()) throw std::runtime_error(start_error);
      std::lock_guard<std::mutex> g(mu);
      started.emplace_back(p, args);
    };
    h.exit_now = [this](int code) {
      std::lock_guard<std::mutex> g(mu);
      exits.push_back(code);
    };
    return h;
  }
  size_t exit_count() {
    std::lock_guard<std::mutex> g(mu);
    return exits.size();
  }
};

// An update site on a fake server: update.json signed by the test's key and
// the installer it names.
struct Site {
  explicit Site(const std::string& folder = "/app/") : folder(folder) {}

  void publish(const std::string& version, const std::string& bytes, bool upper_case_sha = false) {
    installer = bytes;
    Json m = sim::manifest_for(version, "Что нового", bytes, "files/Orvane Setup " + version + ".exe");
    if (upper_case_sha) {
      std::string sha = m["sha256"].get<std::string>();
      for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      m["sha256"] = sha;
    }
    http.on(folder + "update.json", Answer(200, dump_compact(sim::signed_manifest(m, key))));
    http.on(folder + "files/Orvane Setup " + version + ".exe", Answer(200, bytes));
  }
  std::string url() const { return http.url() + folder + "update.json"; }
  int manifest_hits() const { return http.hits(folder + "update.json"); }

  FakeHttp http;
  sim::SigningKey key = sim::SigningKey::generate();
  std::string folder;
  std::string installer;
};

// No server listens on port 1 of the loopback.
const std::string kUnreachable = "http://127.0.0.1:1/update.json";

std::string made_up_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) >> 3);
  return s;
}

class UpdaterTest : public ::testing::Test {
 protected:
  Updater make(std::vector<std::string> urls, const PublicKey& key) {
    return Updater(Updater::Config{std::move(urls), key, system.host()});
  }

  test::Sandbox box;
  test::FastClock clock{1700000000.5};
  test::ScopedClock scoped{&clock};
  FakeSystem system{box.root()};
};

TEST_F(UpdaterTest, ABadSignatureFirstAndNoAnswerSecondShowTheSignatureMessage) {
  Site bad;
  bad.publish("1.0.1", "x");
  Site other;  // signs with another key than the one the updater trusts
  Updater up = make({bad.url(), kUnreachable}, other.key.public_key());
  Json r = up.check();
  EXPECT_EQ(r["error"], kSignatureFailed);
  EXPECT_TRUE(r["latest"].is_null());
  EXPECT_EQ(r["available"], false);
  EXPECT_EQ(bad.manifest_hits(), 1);

  // Unreachable or broken addresses alone give the site message.
  FakeHttp broken;
  broken.on("/update.json", Answer(200, "<html>maintenance</html>"));
  Updater up2 = make({kUnreachable, broken.url() + "/update.json", broken.url() + "/missing.json"},
                     other.key.public_key());
  EXPECT_EQ(up2.check()["error"], kSiteUnreachable);
  // A signature failure after a broken address is still the signature.
  Updater up3 = make({broken.url() + "/update.json", bad.url()}, other.key.public_key());
  EXPECT_EQ(up3.check()["error"], kSignatureFailed);
}

TEST_F(UpdaterTest, AnUnreachableFirstAddressFallsBackAndTheBaseIsTheSecondsFolder) {
  Site mirror("/mirror/v1/");
  mirror.publish("1.0.1", made_up_bytes(1000));
  Updater up = make({kUnreachable, mirror.url()}, mirror.key.public_key());
  Json r = up.check();
  EXPECT_TRUE(r["error"].is_null());
  EXPECT_EQ(r["current"], "1.0.0");
  EXPECT_EQ(r["latest"], "1.0.1");
  EXPECT_EQ(r["available"], true);
  EXPECT_EQ(r["notes"], "Что нового");
  EXPECT_EQ(r["size"], 1000);
  EXPECT_EQ(r["can_install"], true);
  EXPECT_EQ(r["why_not"], "");
  EXPECT_EQ(r["dl"], parse_json(R"({"running": false, "done": 0, "total": 0, "error": null, "stage": ""})"));

  // The download goes to the folder of the address that answered.
  up.start_install();
  ASSERT_TRUE(test::wait_for([&] { return system.exit_count() == 1; }));
  EXPECT_EQ(mirror.http.hits("/mirror/v1/files/Orvane Setup 1.0.1.exe"), 1);
}

TEST_F(UpdaterTest, RequestsCarryTheTimeAfterQuestionMarkOrAmpersandAndTheUserAgent) {
  Site site;
  site.publish("1.0.1", "x");
  std::string with_query = site.url() + "?channel=beta";
  Updater up = make({with_query, site.url()}, site.key.public_key());
  up.check();
  up.check(true);
  auto seen = site.http.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].query, "channel=beta&t=1700000000");
  EXPECT_EQ(seen[0].header("User-Agent"), "Orvane/1.0.0");
  EXPECT_EQ(user_agent(), "Orvane/1.0.0");

  Updater plain = make({site.url()}, site.key.public_key());
  plain.check();
  EXPECT_EQ(site.http.requests().back().query, "t=1700000000");
}

TEST_F(UpdaterTest, ACheckIsRememberedForSixHoursUnlessForcedAndSoIsAFailedOne) {
  Site site;
  site.publish("1.0.1", "x");
  Updater up = make({site.url()}, site.key.public_key());
  up.check();
  clock.advance(RECHECK_AGE - 1);
  EXPECT_EQ(up.check()["latest"], "1.0.1");
  EXPECT_EQ(site.manifest_hits(), 1);
  up.check(true);
  EXPECT_EQ(site.manifest_hits(), 2);
  clock.advance(RECHECK_AGE);
  up.check();
  EXPECT_EQ(site.manifest_hits(), 3);

  // The site breaks: the failure is remembered too, and the manifest of the
  // earlier check stays.
  site.http.on("/app/update.json", Answer(500, "down"));
  clock.advance(RECHECK_AGE);
  Json failed = up.check();
  EXPECT_EQ(failed["error"], kSiteUnreachable);
  EXPECT_EQ(failed["latest"], "1.0.1");
  clock.advance(RECHECK_AGE - 1);
  up.check();
  EXPECT_EQ(site.manifest_hits(), 4);
  up.check(true);
  EXPECT_EQ(site.manifest_hits(), 5);
  // result() never fetches.
  up.result();
  EXPECT_EQ(site.manifest_hits(), 5);
}

TEST_F(UpdaterTest, OnlyANewerVersionIsAvailableAndInstallable) {
  Site site;
  site.publish("1.0.0", "x");
  Updater up = make({site.url()}, site.key.public_key());
  EXPECT_THROW(up.start_install(), RequestError);  // nothing checked yet
  EXPECT_EQ(up.check()["available"], false);
  try {
    up.start_install();
    FAIL() << "installed the same version";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(), kNoNewVersion);
  }
  site.publish("1.0.1", "x");
  EXPECT_EQ(up.check(true)["available"], true);
}

// A copy the package manager installed says so, whatever its folder and
// marker, and never downloads.
TEST_F(UpdaterTest, APackageManagedCopyLeavesTheUpdateToThePackageManager) {
  Site site;
  site.publish("1.0.1", "x");
  Updater up = make({site.url()}, site.key.public_key());
  EXPECT_EQ(up.check()["available"], true);
  system.packaged = true;
  for (bool installed : {true, false}) {
    system.installed = installed;
    EXPECT_EQ(up.can_install(), std::make_pair(false, std::string(kPackageManaged)));
    EXPECT_EQ(up.result()["why_not"], kPackageManaged);
    try {
      up.start_install();
      FAIL();
    } catch (const RequestError& e) {
      EXPECT_STREQ(e.what(), kPackageManaged);
    }
  }
  EXPECT_FALSE(up.result()["dl"]["running"].get<bool>());
  EXPECT_EQ(site.http.hits("/app/files/Orvane Setup 1.0.1.exe"), 0);
}

TEST_F(UpdaterTest, CanInstallOnlyTheInstalledBuildInThePerUserProgramsFolder) {
  Site site;
  site.publish("1.0.1", "x");
  Updater up = make({site.url()}, site.key.public_key());
  up.check();

  system.installed = false;
  EXPECT_EQ(up.can_install(), std::make_pair(false, std::string(kDevelopmentRun)));
  Json r = up.result();
  EXPECT_EQ(r["can_install"], false);
  EXPECT_EQ(r["why_not"], kDevelopmentRun);
  try {
    up.start_install();
    FAIL();
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(), kDevelopmentRun);
  }

  system.installed = true;
  system.exe = box.root() / "Elsewhere" / "Orvane";
  EXPECT_EQ(up.can_install(), std::make_pair(false, std::string(kNotInstallerFolder)));
  EXPECT_THROW(up.start_install(), RequestError);
  EXPECT_FALSE(up.result()["dl"]["running"].get<bool>());

  // Letter case, separators, a trailing one and dot segments do not matter.
  for (const std::string& programs :
       {box.root().string() + "/elsewhere/orvane/", box.root().string() + "\\ELSEWHERE\\Orvane",
        box.root().string() + "/Programs/../Elsewhere/./Orvane"}) {
    system.programs = programs;
    EXPECT_TRUE(up.can_install().first) << programs;
  }
  system.programs = box.root() / "Elsewhere" / "Orvane2";
  EXPECT_FALSE(up.can_install().first);
  EXPECT_TRUE(same_folder("/Users/Иван/Programs", "/users/иван/programs/"));
}

TEST_F(UpdaterTest, InstallDownloadsInBlocksChecksAnUpperCaseChecksumStartsTheInstallerAndExits) {
  Site site;
  std::string bytes = made_up_bytes(2 * BLOCK_SIZE + 1234);
  site.publish("1.0.1", bytes, /*upper_case_sha=*/true);
  Updater up = make({site.url()}, site.key.public_key());
  up.check();
  up.start_install();
  Json dl = up.result()["dl"];
  EXPECT_EQ(dl["running"], true);
  EXPECT_EQ(dl["total"], bytes.size());
  ASSERT_TRUE(test::wait_for([&] { return system.exit_count() == 1; }));

  fs::path target = system.temp / "Orvane_update" / platform::installer_file_name("1.0.1");
  {
    std::lock_guard<std::mutex> g(system.mu);
    ASSERT_EQ(system.started.size(), 1u);
    EXPECT_EQ(system.started[0].first, target);
    EXPECT_EQ(system.started[0].second,
              (std::vector<std::string>{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"}));
    EXPECT_EQ(system.exits, std::vector<int>{0});
  }
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_NEAR(clock.slept(), EXIT_DELAY, 1e-3);
  dl = up.result()["dl"];
  EXPECT_EQ(dl["done"], bytes.size());
  EXPECT_EQ(dl["total"], bytes.size());
  EXPECT_EQ(dl["stage"], kInstalling);
  EXPECT_TRUE(dl["error"].is_null());
}

TEST_F(UpdaterTest, AChecksumMismatchDeletesTheFileAndTheInstallCanBeAskedAgain) {
  Site site;
  std::string bytes = made_up_bytes(300000);
  site.publish("1.0.1", bytes);
  std::string damaged = bytes;
  damaged[123456] ^= 1;
  site.http.on("/app/files/Orvane Setup 1.0.1.exe", Answer(200, damaged));
  Updater up = make({site.url()}, site.key.public_key());
  up.check();
  up.start_install();
  ASSERT_TRUE(test::wait_for([&] { return !up.result()["dl"]["running"].get<bool>(); }));
  Json dl = up.result()["dl"];
  EXPECT_EQ(dl["error"], kChecksumMismatch);
  EXPECT_EQ(dl["stage"], "");
  EXPECT_EQ(dl["done"], bytes.size());
  EXPECT_FALSE(fs::exists(system.temp / "Orvane_update" / platform::installer_file_name("1.0.1")));
  EXPECT_EQ(system.exit_count(), 0u);
  EXPECT_TRUE(system.started.empty());

  // Once fixed, a second request installs.
  site.http.on("/app/files/Orvane Setup 1.0.1.exe", Answer(200, bytes));
  up.start_install();
  ASSERT_TRUE(test::wait_for([&] { return system.exit_count() == 1; }));
}

TEST_F(UpdaterTest, ASecondInstallRequestWhileDownloadingDoesNothing) {
  Site site;
  std::string bytes = made_up_bytes(1000);
  site.publish("1.0.1", bytes);
  site.http.on("/app/files/Orvane Setup 1.0.1.exe", Answer(200, bytes, {}, 0.3));
  Updater up = make({site.url()}, site.key.public_key());
  up.check();
  up.start_install();
  Json during = up.result();
  EXPECT_NO_THROW(up.start_install());
  EXPECT_EQ(up.result()["dl"], during["dl"]);
  ASSERT_TRUE(test::wait_for([&] { return system.exit_count() == 1; }));
  EXPECT_EQ(site.http.hits("/app/files/Orvane Setup 1.0.1.exe"), 1);
  EXPECT_EQ(system.started.size(), 1u);
}

TEST_F(UpdaterTest, DownloadAndStartFailuresEndWithTheirOwnMessage) {
  Site site;
  site.publish("1.0.1", made_up_bytes(5000));
  Updater up = make({site.url()}, site.key.public_key());
  up.check();
  auto finished = [&] { return test::wait_for([&] { return !up.result()["dl"]["running"].get<bool>(); }); };

  site.http.on("/app/files/Orvane Setup 1.0.1.exe", Answer(404, "gone"));
  up.start_install();
  ASSERT_TRUE(finished());
  EXPECT_EQ(up.result()["dl"]["error"], "HTTP Error 404: Not Found");

  site.publish("1.0.1", made_up_bytes(5000));
  system.start_error = "the installer cannot start";
  up.start_install();
  ASSERT_TRUE(finished());
  Json dl = up.result()["dl"];
  EXPECT_EQ(dl["error"], "the installer cannot start");
  EXPECT_EQ(dl["stage"], "");
  EXPECT_EQ(system.exit_count(), 0u);
  // The verified installer stays where it was downloaded.
  EXPECT_TRUE(fs::exists(system.temp / "Orvane_update" / platform::installer_file_name("1.0.1")));
}

TEST(InstallerUrl, PercentEncodesTheFileNameButItsFolders) {
  EXPECT_EQ(installer_url("https://h/a/", "files/Orvane Setup 1.0.1.exe"),
            "https://h/a/files/Orvane%20Setup%201.0.1.exe");
  EXPECT_EQ(installer_url("https://h/", "уст~_.-/a?b#c&d+e%.exe"),
            "https://h/%D1%83%D1%81%D1%82~_.-/a%3Fb%23c%26d%2Be%25.exe");
}

TEST(UpdateUrls, TheEnvironmentsAddressComesFirstWhenSetAndNotEmpty) {
  ::setenv("ORVN_URL_UPDATE", "http://site.test/u", 1);
  ::setenv("ORVN_URL_UPDATE_MIRROR", "http://mirror.test", 1);
  ::setenv("ORVN_UPDATE_URL", "", 1);
  EXPECT_EQ(update_urls(),
            (std::vector<std::string>{"http://site.test/u/update.json", "http://mirror.test/update.json"}));
  ::setenv("ORVN_UPDATE_URL", "http://first.test/x.json?a=1", 1);
  EXPECT_EQ(update_urls().front(), "http://first.test/x.json?a=1");
  EXPECT_EQ(update_urls().size(), 3u);
  // The addresses are fixed when the updater is made.
  Updater up;
  ::unsetenv("ORVN_UPDATE_URL");
  EXPECT_EQ(up.urls().size(), 3u);
  ::unsetenv("ORVN_URL_UPDATE");
  ::unsetenv("ORVN_URL_UPDATE_MIRROR");
}

}  // namespace
}  // namespace orv::updater
