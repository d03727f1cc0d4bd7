#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "core/net/http_client.h"
#include "core/util/json.h"
#include "fakes/catalogue_fake.h"
#include "support/offline.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

using test::Child;

std::map<std::string, std::string> sandbox_env(const test::Sandbox& box, const std::string& port) {
  return {{"ORVN_DATA_DIR", box.data().string()}, {"PORT", port}, {"LANG", "ru_RU.UTF-8"}};
}

TEST(HeadlessMode, PrintsTheReadyLineServesTheApiAndEndsQuietlyOnCtrlC) {
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  Child child(test::program_path(), {"--headless", "--no-browser"}, sandbox_env(box, "0"));
  auto line = child.read_line();
  ASSERT_TRUE(line);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(Готово: http://127\.0\.0\.1:(\d+)  \(Ctrl\+C чтобы остановить\))")))
      << *line;
  int port = std::stoi(m[1]);
  ASSERT_TRUE(test::wait_for([&] {
    auto r = test::raw_get(port, "/api/status");
    return r.status == 200 && parse_json(r.body)["loading"]["ready"] == true;
  }));
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.rest_of_output(1), "");
}

TEST(HeadlessMode, AFixedPortAlreadyInUseEndsTheStartWithAnError) {
  test::Sandbox box;
  Child first(test::program_path(), {"--headless", "--no-browser"}, sandbox_env(box, "0"));
  auto ready = first.ready_port();
  ASSERT_TRUE(ready);
  std::string port = std::to_string(*ready);
  Child second(test::program_path(), {"--headless", "--no-browser"}, sandbox_env(box, port));
  auto code = second.wait();
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
  EXPECT_NE(second.rest_of_output(1).find("cannot bind"), std::string::npos);
}

TEST(HeadlessMode, APortThatIsNoNumberIsRefusedWithAMessage) {
  test::Sandbox box;
  Child child(test::program_path(), {"--headless", "--no-browser"}, sandbox_env(box, "80a"));
  EXPECT_EQ(child.wait(), 2);
  EXPECT_NE(child.rest_of_output(1).find("PORT"), std::string::npos);
}

TEST(NotifyMode, RecognisedAnywhereAmongTheArgumentsAndStartsNoServer) {
  test::Sandbox box;
  box.write("data/settings.json", "{damaged");
  Child child(test::program_path(), {"--headless", "--notify"}, sandbox_env(box, "0"));
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.rest_of_output(1), "");
  EXPECT_FALSE(std::filesystem::exists(box.data() / "errors.log"));
}

}  // namespace
}  // namespace orv
