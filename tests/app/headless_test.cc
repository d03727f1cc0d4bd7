#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "core/net/http_client.h"
#include "core/util/json.h"
#include "core/version/version.h"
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

// --help and --version print and end; an argument the program does not know
// is refused with the list of those it knows, instead of starting it.
TEST(CommandLine, HelpVersionAndUnknownArguments) {
  test::Sandbox box;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string output;  // a piece of what is printed
  } cases[] = {
      {{"--version"}, 0, "Orvane " + std::string(VERSION)},
      {{"--help"}, 0, "--no-browser"},
      {{"-h"}, 0, "--notify"},
      {{"--headless", "--frob"}, 2, "Неизвестный параметр: --frob"},
      {{"window"}, 2, "Неизвестный параметр: window"},
      {{"--notify", "--help"}, 0, "--headless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Child child(test::program_path(), c.args, sandbox_env(box, "0"));
    EXPECT_EQ(child.wait(), c.code);
    EXPECT_NE(child.rest_of_output(1).find(c.output), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(box.data()));  // nothing started
}

// The console follows the program's language like the window's title.
TEST(HeadlessMode, TheReadyLineIsInTheLanguageOfTheSystem) {
  test::Sandbox box;
  test::OfflineServices offline;
  for (auto [lang, line] : {std::pair{"en_US.UTF-8", "Ready: http://127.0.0.1:"},
                            std::pair{"zh_CN.UTF-8", "已就绪：http://127.0.0.1:"},
                            std::pair{"ru_RU.UTF-8", "Готово: http://127.0.0.1:"}}) {
    SCOPED_TRACE(lang);
    auto env = sandbox_env(box, "0");
    env["LANG"] = lang;
    Child child(test::program_path(), {"--headless", "--no-browser"}, env);
    // Start-up traces may come first.
    std::optional<std::string> ready;
    while (auto l = child.read_line())
      if (l->find("http://127.0.0.1:") != std::string::npos) {
        ready = l;
        break;
      }
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->rfind(line, 0), 0u) << *ready;
    child.signal(SIGINT);
    child.wait();
  }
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
  const std::string said = second.rest_of_output(1);
  // The trace for the log, and the words for the user.
  EXPECT_NE(said.find("cannot bind"), std::string::npos);
  EXPECT_NE(said.find("Порт " + port + " занят: его держит другая программа или уже запущенный Orvane"),
            std::string::npos)
      << said;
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
