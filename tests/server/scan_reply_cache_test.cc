// The shared replies of stored scan results: one build per revision and
// form however many readers arrive together, a failed build not remembered.
#include <random>
#include "server/scan_reply_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orv::server {
namespace {

TEST(ScanReplyCache, ReadersArrivingTogetherShareOneBuild) {
  auto result = std::make_shared<const Json>(Json{{"results", Json::array({1, 2, 3})}});
  std::atomic<int> builds{0};
  auto build = [&] {
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // long enough for the others to arrive
    return std::make_shared<const PreparedBody>(dump_compact(*result));
  };
  std::vector<std::shared_ptr<const PreparedBody>> got(32);
  std::vector<std::thread> readers;
  for (auto& slot : got) readers.emplace_back([&] { slot = prepared_scan_reply(result, "whole", build); });
  // While the build runs, the quick look finds nothing and does not wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(built_scan_reply(result, "whole"), nullptr);
  for (auto& t : readers) t.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& body : got) EXPECT_EQ(body, got[0]);
  EXPECT_EQ(got[0]->plain(), R"({"results":[1,2,3]})");
  EXPECT_EQ(built_scan_reply(result, "whole"), got[0]);
  EXPECT_EQ(built_scan_reply(result, "table"), nullptr);

  // Another form, and a new revision with the same content, are built anew.
  prepared_scan_reply(result, "table", build);
  auto next = std::make_shared<const Json>(*result);
  EXPECT_NE(prepared_scan_reply(next, "whole", build), got[0]);
  EXPECT_EQ(builds.load(), 3);
}

TEST(ScanReplyCache, AFailedBuildReachesItsWaitersAndIsTriedAgain) {
  auto result = std::make_shared<const Json>(Json::object());
  std::atomic<int> builds{0};
  auto failing = [&]() -> std::shared_ptr<const PreparedBody> {
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    throw std::runtime_error("no memory");
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i)
    readers.emplace_back([&] {
      try {
        prepared_scan_reply(result, "whole", failing);
      } catch (const std::runtime_error&) {
        ++failures;
      }
    });
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 8);
  EXPECT_LT(builds.load(), 8);
  EXPECT_EQ(built_scan_reply(result, "whole"), nullptr);
  EXPECT_EQ(prepared_scan_reply(result, "whole", [] { return std::make_shared<const PreparedBody>(R"({"ok":true})"); })->plain(), R"({"ok":true})");
}


TEST(ScanReplyCache, BodiesPastTheKeptBytesGoLeastRecentlyReadFirst) {
  std::vector<std::shared_ptr<const Json>> results;
  for (int i = 0; i < 5; ++i) results.push_back(std::make_shared<const Json>(Json(i)));
  int builds = 0;
  auto build = [&] {
    ++builds;
    return std::make_shared<const PreparedBody>(std::string(size_t(6) << 20, 'x'));
  };
  for (const auto& r : results) prepared_scan_reply(r, "whole", build);
  EXPECT_EQ(builds, 5);
  // Read last, so kept; the first ones went once 16 MiB were passed.
  auto newest = prepared_scan_reply(results[4], "whole", build);
  EXPECT_EQ(builds, 5);
  prepared_scan_reply(results[0], "whole", build);
  EXPECT_EQ(builds, 6);
  // A reader still holding a body that left keeps it whole.
  EXPECT_EQ(newest->plain().size(), size_t(6) << 20);
}

TEST(ScanReplyCache, AFormMadeAfterTheBuildCountsTowardsTheKeptBytes) {
  // Bytes that do not compress: each body's gzip form is as large as its text.
  std::mt19937 random(7);
  auto noise = [&] {
    std::string s(size_t(5) << 20, '\0');
    for (char& c : s) c = char(random());
    return s;
  };
  std::vector<std::shared_ptr<const Json>> results;
  for (int i = 0; i < 4; ++i) results.push_back(std::make_shared<const Json>(Json(i)));
  int builds = 0;
  auto build = [&] {
    ++builds;
    return std::make_shared<const PreparedBody>(noise());
  };
  // Three bodies of 5 MiB stay under the 16 MiB kept; then readers that take
  // gzip have each one's compressed form made, and they hold twice as much.
  for (int i = 0; i < 3; ++i) prepared_scan_reply(results[i], "whole", build)->gzipped();
  prepared_scan_reply(results[3], "whole", [] { return std::make_shared<const PreparedBody>("{}"); });
  EXPECT_EQ(builds, 3);
  // The oldest read went when the fourth, small, body was built.
  prepared_scan_reply(results[0], "whole", build);
  EXPECT_EQ(builds, 4);
}

}  // namespace
}  // namespace orv::server
