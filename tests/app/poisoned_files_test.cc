// Stored files that cannot be read safely (nested deeper than any real
// record, torn, of the wrong shape) never stop a start: the real program
// starts, sets them aside with a line in the error log and answers.
#include <gtest/gtest.h>

#include <csignal>

#include "core/util/fs.h"
#include "core/util/gzip.h"
#include "core/util/json.h"
#include "fakes/catalogue_fake.h"
#include "support/offline.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

TEST(PoisonedFiles, AStartSetsThemAsideAndAnswers) {
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  std::string deep = std::string(40000, '[') + std::string(40000, ']');
  box.write("data/last_scan_market_to_market.json",
            gzip_compress(R"({"results": [{"roi": 1}], "params": {"buy": "market", "sell": "market", "x": )" + deep + "}}", 3));
  box.write("data/last_scan_steam_to_steam.json", "{\"results\": [{\"roi\": 1}], \"par");
  box.write("data/favorites.json", R"([{"id": "a", "key": "k", "contract": )" + deep + "}]");
  box.write("data/settings.json", R"({"lang": "en", "deep": )" + deep + "}");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    test::Child child(test::program_path(), {"--headless", "--no-browser"},
                      {{"ORVN_DATA_DIR", box.data().string()}, {"PORT", "0"}, {"LANG", "ru_RU.UTF-8"}});
    auto port = child.ready_port();
    ASSERT_TRUE(port);
    ASSERT_TRUE(test::wait_for([&] {
      auto r = test::raw_get(*port, "/api/status");
      return r.status == 200 && parse_json(r.body)["loading"]["ready"] == true;
    }, 30));
    Json status = parse_json(test::raw_get(*port, "/api/status").body);
    EXPECT_EQ(status["scan"]["has_result"], false);
    auto favs = test::raw_get(*port, "/api/favorites");
    EXPECT_EQ(favs.status, 200);
    EXPECT_EQ(parse_json(favs.body), Json::array());
    // The damaged settings are reported at the start that set them aside.
    int settings_warnings = 0;
    for (const Json& w : status["loading"]["warnings"])
      settings_warnings += w.get<std::string>().rfind("Файл настроек повреждён", 0) == 0;
    EXPECT_EQ(settings_warnings, start == 0 ? 1 : 0);
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(), 0);
  }
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(box.data()))
    aside += e.path().filename().string().find(".damaged-") != std::string::npos;
  EXPECT_EQ(aside, 4);  // both scans, the settings and the favourites, all at the first start
}

}  // namespace
}  // namespace orv
