// kill -9 while the installed program downloads its installer: the partial
// file it leaves is never started, neither by the killed run nor by the next
// start, and the next install request downloads the whole file again from
// its first byte before starting it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "core/net/urls.h"
#include "core/updater/crypto.h"
#include "core/platform/platform.h"
#include "core/util/fs.h"
#include "fakes/fake_http.h"
#include "sim/update_site.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// An update site that sends the installer slowly, in pieces, so that the
// download can be killed half-way.
class SlowUpdateSite {
 public:
  SlowUpdateSite(std::string installer, const sim::SigningKey& key) : installer_(std::move(installer)) {
    const std::string file = "Orvane Setup 1.0.1.exe";
    manifest_ = dump_compact(sim::signed_manifest(sim::manifest_for("1.0.1", "", installer_, file), key));
    server_.Get("/u/update.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest_, "application/json");
    });
    server_.Get("/u/Orvane%20Setup%201.0.1.exe",
                [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    server_.Get("/u/Orvane Setup 1.0.1.exe",
                [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SlowUpdateSite() {
    server_.stop();
    thread_.join();
  }
  std::string manifest_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/u/update.json"; }
  int downloads() const { return downloads_.load(); }
  bool ranged() const { return ranged_.load(); }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    ++downloads_;
    if (req.has_header("Range")) ranged_ = true;
    res.set_content_provider(installer_.size(), "application/octet-stream",
                             [this](size_t offset, size_t length, httplib::DataSink& sink) {
                               const size_t piece = std::min<size_t>(length, 32 * 1024);
                               std::this_thread::sleep_for(std::chrono::milliseconds(15));
                               return sink.write(installer_.data() + offset, piece);
                             });
  }

  std::string installer_;
  std::string manifest_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> downloads_{0};
  std::atomic<bool> ranged_{false};
};

TEST(KillDuringUpdateDownload, ThePartialInstallerIsNeverStartedAndTheNextDownloadBeginsClean) {
  test::Sandbox box;
  // The installer: a script that notes its start, padded to about 1.5 MB.
  const fs::path started = box.root() / "installer-started";
  std::string installer = "#!/bin/sh\necho \"$@\" >> '" + started.string() + "'\nexit 0\n";
  while (installer.size() < 1500000) installer += "# " + std::string(1000, 'p') + "\n";
  sim::SigningKey key = sim::SigningKey::generate();
  SlowUpdateSite site(installer, key);

  // The test program, installed in the per-user programs folder.
  const fs::path share = box.root() / "share";
  const fs::path programs = share / "orvane";
  fs::create_directories(programs);
  fs::copy_file(fs::path(ORVN_BINARY_DIR) / "orvane-test-headless", programs / "orvane-test-headless");
  box.write("share/orvane/orvane.installed", "");
  const fs::path tmp = box.root() / "tmp";
  fs::create_directories(tmp);
  const fs::path target = tmp / "Orvane_update" / platform::installer_file_name("1.0.1");

  test::FakeHttp offline;
  std::map<std::string, std::string> env{{"ORVN_DATA_DIR", box.data().string()},
                                         {"ORVN_STATIC_DIR", (fs::path(ORVN_SOURCE_DIR) / "static").string()},
                                         {"PORT", "0"},
                                         {"HOME", (box.root() / "home").string()},
                                         {"XDG_DATA_HOME", share.string()},
                                         {"TMPDIR", tmp.string()},
                                         {"ORVN_UPDATE_URL", site.manifest_url()}};
  for (const std::string& name : service_names()) env["ORVN_URL_" + name] = offline.url();
  auto start = [&] {
    auto p = std::make_unique<test::Child>(
        (programs / "orvane-test-headless").string(),
        std::vector<std::string>{"--update-key", key.public_hex(), "--no-browser"}, env);
    return p;
  };
  auto file_size = [&] {
    std::error_code ec;
    auto n = fs::file_size(target, ec);
    return ec ? 0 : static_cast<long long>(n);
  };
  const long long full = static_cast<long long>(installer.size());

  // 1. Killed half-way through the download.
  {
    auto program = start();
    auto port = program->ready_port(30);
    ASSERT_TRUE(port);
    Json checked = parse_json(test::raw_get(*port, "/api/update?check=1").body);
    ASSERT_EQ(checked["available"], true) << checked;
    ASSERT_EQ(checked["can_install"], true) << checked;
    auto r = test::raw_post(*port, "/api/update", "");
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_TRUE(test::wait_for([&] { return file_size() > full / 3; }, 20));
    program->signal(SIGKILL);
    program->wait(10);
  }
  const long long partial = file_size();
  EXPECT_GT(partial, 0);
  EXPECT_LT(partial, full);
  EXPECT_FALSE(fs::exists(started));

  // 2. The next start leaves the partial file alone and starts nothing.
  auto program = start();
  auto port = program->ready_port(30);
  ASSERT_TRUE(port);
  Json idle = parse_json(test::raw_get(*port, "/api/update").body);
  EXPECT_EQ(idle["dl"]["running"], false);
  EXPECT_EQ(idle["dl"]["error"], nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(started));
  EXPECT_EQ(file_size(), partial);
  EXPECT_EQ(site.downloads(), 1);

  // 3. Installing again downloads the whole file from its start, checks it
  // and only then starts it; the program then ends.
  ASSERT_EQ(parse_json(test::raw_get(*port, "/api/update?check=1").body)["available"], true);
  auto r = test::raw_post(*port, "/api/update", "");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(program->wait(20), std::optional<int>(0));
  EXPECT_EQ(site.downloads(), 2);
  EXPECT_FALSE(site.ranged());
  EXPECT_EQ(read_file(target), std::optional<std::string>(installer));
  ASSERT_TRUE(test::wait_for([&] { return fs::exists(started); }, 10));
  auto line = read_file(started);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "/SILENT /SUPPRESSMSGBOXES /NORESTART /RELAUNCH=1\n");
}

}  // namespace
}  // namespace orv
