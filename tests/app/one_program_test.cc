// One program per data folder, and a start-up that checks before it writes:
// a second start on the same folder finds the running one and refuses; a
// busy port is named as held by another program before anything is written;
// a data folder that cannot be written is named instead of blaming the
// internet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "fakes/catalogue_fake.h"
#include "support/offline.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/wait.h"
#include "core/util/json.h"
#include "support/sandbox.h"

namespace orv {
namespace {

using test::Child;

std::map<std::string, std::string> env_for(const std::filesystem::path& data, const std::string& port) {
  return {{"ORVN_DATA_DIR", data.string()}, {"PORT", port}, {"LANG", "ru_RU.UTF-8"}};
}

// The port of the ready line, once the program has loaded (a Ctrl+C before
// that ends it otherwise).
std::optional<int> ready_port(Child& child) {
  auto line = child.read_line(20);
  if (!line) return std::nullopt;
  std::smatch m;
  if (!std::regex_search(*line, m, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) return std::nullopt;
  const int port = std::stoi(m[1]);
  if (!test::wait_for([&] {
        auto r = test::raw_get(port, "/api/status");
        return r.status == 200 && parse_json(r.body)["loading"]["ready"] == true;
      }))
    return std::nullopt;
  return port;
}

TEST(OneProgram, ASecondStartOnTheSameDataFolderFindsTheRunningOne) {
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  Child first(test::program_path(), {"--headless", "--no-browser"}, env_for(box.data(), "0"));
  auto port = ready_port(first);
  ASSERT_TRUE(port);

  Child second(test::program_path(), {"--headless", "--no-browser"}, env_for(box.data(), "0"));
  EXPECT_EQ(second.wait(20), 1);
  EXPECT_NE(second.rest_of_output(1).find("Orvane уже запущен с этой папкой данных: http://127.0.0.1:" +
                                          std::to_string(*port)),
            std::string::npos);

  // Another data folder runs beside it.
  test::Sandbox other;
  Child third(test::program_path(), {"--headless", "--no-browser"}, env_for(other.data(), "0"));
  EXPECT_TRUE(ready_port(third));
  third.signal(SIGINT);
  EXPECT_EQ(third.wait(), 0);

  // Once the first ends, its folder is free again.
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(), 0);
  Child again(test::program_path(), {"--headless", "--no-browser"}, env_for(box.data(), "0"));
  EXPECT_TRUE(ready_port(again));
  again.signal(SIGINT);
  EXPECT_EQ(again.wait(), 0);
}

TEST(OneProgram, ABusyPortIsNamedAndNothingIsWritten) {
  test::Sandbox box;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);

  Child child(test::program_path(), {"--headless", "--no-browser"}, env_for(box.data(), std::to_string(port)));
  EXPECT_EQ(child.wait(20), 1);
  EXPECT_NE(child.rest_of_output(1).find("Порт " + std::to_string(port) +
                                         " занят: его держит другая программа или уже запущенный Orvane"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(box.data()));
  ::close(fd);
}

TEST(OneProgram, ADataFolderThatCannotBeWrittenIsNamed) {
  test::Sandbox box;
  // A file where a folder must be: nothing can be created below it, for
  // root as for anyone.
  box.write("blocker", "x");
  const auto data = box.root() / "blocker" / "data";
  Child child(test::program_path(), {"--headless", "--no-browser"}, env_for(data, "0"));
  EXPECT_EQ(child.wait(20), 1);
  const std::string out = child.rest_of_output(1);
  EXPECT_NE(out.find("В папку данных «" + data.string() + "» нельзя записать"), std::string::npos) << out;
  EXPECT_EQ(out.find("Проверь интернет"), std::string::npos) << out;
}

// What a killed run left: temporary files of any age go at the next start
// (the program holds its folder, nobody else writes there), and a damaged
// favourites or journal file, or one nested too deep to read, is set aside at
// once and said on the page.
TEST(StartUp, LeftoversGoAndDamagedStoresAreSetAsideAtOnceWithAWarning) {
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  box.write("data/settings.json.tmp", "{\"half");
  box.write("data/scan_market_market.json.tmp", "[");
  box.write("data/favorites.json", std::string(30000, '[') + std::string(30000, ']'));
  box.write("data/journal.json", "[{\"id\": \"a1\", broken");
  Child child(test::program_path(), {"--headless", "--no-browser"}, env_for(box.data(), "0"));
  auto port = ready_port(child);
  ASSERT_TRUE(port);
  Json warnings = parse_json(test::raw_get(*port, "/api/status").body)["loading"]["warnings"];
  std::string all = warnings.dump();
  EXPECT_NE(all.find("Файл избранного повреждён, список начат заново (старый файл сохранён как favorites.json.damaged-"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("Файл журнала повреждён, журнал начат заново (старый файл сохранён как journal.json.damaged-"),
            std::string::npos)
      << all;
  int tmp = 0, aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(box.data())) {
    const std::string name = e.path().filename().string();
    tmp += e.path().extension() == ".tmp";
    aside += name.find(".damaged-") != std::string::npos;
  }
  EXPECT_EQ(tmp, 0);
  EXPECT_EQ(aside, 2);
  EXPECT_FALSE(std::filesystem::exists(box.data() / "favorites.json"));
  EXPECT_FALSE(std::filesystem::exists(box.data() / "journal.json"));
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace orv
