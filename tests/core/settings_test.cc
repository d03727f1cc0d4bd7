#include "core/data/settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/data/data_dir.h"
#include "core/util/fs.h"
#include "support/sandbox.h"
#include "support/python.h"

namespace orv {
namespace {

using test::Sandbox;

TEST(Settings, EveryKeyTakesItsDefaultOnAFirstStart) {
  Sandbox box;
  auto s = Settings::load();
  EXPECT_FALSE(std::filesystem::exists(box.data()));
  EXPECT_EQ(s->snapshot(), Json::object());
  EXPECT_EQ(s->lang(), std::nullopt);
  EXPECT_EQ(s->currency("ru"), "RUB");
  EXPECT_EQ(s->currency("en"), "USD");
  EXPECT_EQ(s->fx_mode(), "auto");
  EXPECT_EQ(s->fx_manual(), std::nullopt);
  EXPECT_EQ(s->sell_mode(), "history");
  EXPECT_FALSE(s->onboarded());
  EXPECT_EQ(s->skinstrack_key(), "");
  EXPECT_TRUE(s->notify_windows());
  EXPECT_TRUE(s->notify_telegram());
  EXPECT_FALSE(s->auto_on());
  EXPECT_EQ(s->auto_key(), "order>steam");
  EXPECT_EQ(s->auto_hours(), 6.0);
  EXPECT_EQ(s->auto_min_roi(), 0.1);
  EXPECT_EQ(s->auto_last(), 0.0);
}

TEST(Settings, StoredValuesThatReadAsTheirDefaults) {
  struct Case {
    const char* json;
    std::function<void(const Settings&)> check;
  } cases[] = {
      {R"({"auto_min_roi": 0})", [](const Settings& s) { EXPECT_EQ(s.auto_min_roi(), 0.1); }},
      {R"({"auto_min_roi": 0.25})", [](const Settings& s) { EXPECT_EQ(s.auto_min_roi(), 0.25); }},
      {R"({"auto_hours": 0})", [](const Settings& s) { EXPECT_EQ(s.auto_hours(), 6.0); }},
      {R"({"auto_hours": 12})", [](const Settings& s) { EXPECT_EQ(s.auto_hours(), 12.0); }},
      {R"({"auto_key": ""})", [](const Settings& s) { EXPECT_EQ(s.auto_key(), "order>steam"); }},
      {R"({"sell_mode": ""})", [](const Settings& s) { EXPECT_EQ(s.sell_mode(), "history"); }},
      {R"({"sell_mode": "bid"})", [](const Settings& s) { EXPECT_EQ(s.sell_mode(), "bid"); }},
      {R"({"fx_manual": 0})", [](const Settings& s) { EXPECT_EQ(s.fx_manual(), std::nullopt); }},
      {R"({"fx_manual": null})", [](const Settings& s) { EXPECT_EQ(s.fx_manual(), std::nullopt); }},
      {R"({"fx_manual": 95.5})", [](const Settings& s) { EXPECT_EQ(s.fx_manual(), 95.5); }},
      {R"({"currency": "USD"})", [](const Settings& s) { EXPECT_EQ(s.currency("ru"), "USD"); }},
      {R"({"currency": ""})", [](const Settings& s) { EXPECT_EQ(s.currency("zh"), "USD"); }},
      {R"({"lang": "de"})", [](const Settings& s) { EXPECT_EQ(s.lang(), std::nullopt); }},
      {R"({"lang": "zh"})", [](const Settings& s) { EXPECT_EQ(s.lang(), "zh"); }},
      {R"({"notify_windows": false})", [](const Settings& s) { EXPECT_FALSE(s.notify_windows()); }},
      {R"({"skinstrack_key": "  abc \n"})", [](const Settings& s) { EXPECT_EQ(s.skinstrack_key(), "abc"); }},
      {R"({"market_key": null})", [](const Settings& s) { EXPECT_EQ(s.market_key(), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Settings s(parse_json(c.json));
    c.check(s);
  }
}

TEST(Settings, AFileThatIsNoObjectStartsAnEmptyMapAndTheNextSaveReplacesIt) {
  for (const char* bytes : {"", "{not json", "[1, 2]", "42", "\"text\"", "\xff\xfe{}"}) {
    SCOPED_TRACE(bytes);
    Sandbox box;
    box.write("data/settings.json", bytes);
    auto s = Settings::load();
    EXPECT_EQ(s->snapshot(), Json::object());
    s->set("sell_mode", "ask");
    s->save();
    EXPECT_EQ(parse_json(box.read("data/settings.json")), parse_json(R"({"sell_mode": "ask"})"));
  }
}

TEST(Settings, AByteOrderMarkIsReadPastSoNoKeyIsLost) {
  Sandbox box;
  box.write("data/settings.json", "\xEF\xBB\xBF{\"market_key\": \"k\", \"lang\": \"en\"}");
  auto s = Settings::load();
  EXPECT_EQ(s->market_key(), "k");
  EXPECT_EQ(s->lang(), "en");
}

TEST(Settings, SaveWritesTheWholeMapIndentedByOneBlankWithCyrillicAsIs) {
  Sandbox box;
  box.write("data/settings.json", R"({"unknown_key": [1, {"a": null}], "lang": "ru"})");
  auto s = Settings::load();
  s->set("tg_name", "Трейдер 交易");
  s->set("fx_manual", 95.5);
  s->set("auto_seen", Json::array());
  s->set("skinstrack_usage", Json::object());
  s->save();
  std::string written = box.read("data/settings.json");
  // Python's json.dumps(indent=1, ensure_ascii=False) of the same map is the oracle.
  EXPECT_EQ(written, test::python_json_dumps(s->snapshot().dump(), "indent=1, ensure_ascii=False"));
  EXPECT_NE(written.find("Трейдер 交易"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(box.data() / "settings.json.tmp"));
}

TEST(Settings, ConcurrentSavesEachWriteOneConsistentSnapshot) {
  Sandbox box;
  auto s = Settings::load();
  constexpr int kThreads = 8, kRounds = 50;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // A reader that keeps parsing the file never sees a half-written one.
  std::thread reader([&] {
    while (!done.load()) {
      auto b = read_file(box.data() / "settings.json");
      if (b && !try_parse_json(*b)) torn.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        s->set("k" + std::to_string(t), i);
        s->save();
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // The last save holds every thread's last value: no save wrote an older map after a newer one.
  Json on_disk = parse_json(box.read("data/settings.json"));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(on_disk["k" + std::to_string(t)], kRounds - 1);
  EXPECT_FALSE(std::filesystem::exists(box.data() / "settings.json.tmp"));
}

TEST(Settings, AFailedSaveRaisesAndKeepsTheChangeInMemory) {
  Sandbox box;
  // A folder where the file should be makes the rename fail.
  std::filesystem::create_directories(box.data() / "settings.json" / "x");
  auto s = Settings::load();
  s->set("sell_mode", "bid");
  EXPECT_THROW(s->save(), std::exception);
  EXPECT_EQ(s->sell_mode(), "bid");
}

}  // namespace
}  // namespace orv
