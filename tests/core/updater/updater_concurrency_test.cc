// The updater under concurrent requests (run again under ThreadSanitizer):
// install requests racing each other start one download, and checks and
// state reads race the download without tearing its record.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/updater/updater.h"
#include "core/util/tasks.h"
#include "fakes/fake_http.h"
#include "sim/update_site.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv::updater {
namespace {

TEST(ConcurrentUpdater, RacingInstallRequestsStartOneDownloadWhileChecksAndReadsGoOn) {
  test::Sandbox box;
  test::FakeHttp site;
  sim::SigningKey key = sim::SigningKey::generate();
  std::string bytes(3 * BLOCK_SIZE + 17, 'x');
  Json m = sim::manifest_for("1.0.1", "", bytes, "setup.exe");
  site.on("/update.json", test::Answer(200, dump_compact(sim::signed_manifest(m, key))));
  site.on("/setup.exe", test::Answer(200, bytes, {}, 0.2));

  std::atomic<int> started{0}, exits{0};
  InstallHost h;
  h.is_installed_build = [] { return true; };
  h.exe_dir = [&] { return box.root(); };
  h.programs_dir = [&] { return box.root(); };
  h.temp_dir = [&] { return box.root(); };
  h.start_detached = [&](const std::filesystem::path&, const std::vector<std::string>&) { ++started; };
  h.exit_now = [&](int) { ++exits; };
  Tasks tasks;  // joined when the test ends
  Updater up(Updater::Config{{site.url() + "/update.json"}, key.public_key(), h, &tasks});
  ASSERT_EQ(up.check()["available"], true);

  std::atomic<bool> go{false}, done{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      up.start_install();
    });
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      while (!done) {
        Json r = up.result();
        // done never passes total: a record is read whole.
        EXPECT_LE(r["dl"]["done"].get<long long>(), r["dl"]["total"].get<long long>());
      }
    });
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) up.check(true);
  });
  go = true;
  ASSERT_TRUE(test::wait_for([&] { return exits.load() == 1; }, 20));
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(site.hits("/setup.exe"), 1);
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(up.result()["dl"]["done"], bytes.size());
}

}  // namespace
}  // namespace orv::updater
