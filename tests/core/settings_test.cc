#include "core/data/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <vector>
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

// Every key of the table: its default, a stored value and what it reads as,
// a stored value that is unusable (it reads as the default), and for the
// keys the settings route sets, what it accepts (with the saved form) and
// what it drops. A key added to the table without a row here fails.
TEST(Settings, EveryKeyWithItsDefaultReadingAndAcceptedValues) {
  struct Case {
    const char* key;
    const char* fallback;    // what an absent key reads as
    const char* stored;      // a usable stored value ...
    const char* reads;       // ... and what it reads as
    const char* unusable;    // a stored value read as the fallback (nullptr: every value is usable)
    std::vector<std::pair<const char*, const char*>> accepted;  // sent -> saved
    std::vector<const char*> refused;                           // sent, dropped
  } cases[] = {
      {"lang", "null", R"("zh")", R"("zh")", R"("de")", {}, {}},
      {"currency", "null", R"("USD")", R"("USD")", R"("EUR")", {{R"("RUB")", R"("RUB")"}}, {R"("EUR")", "1", "null"}},
      {"fx_mode", R"("auto")", R"("lite")", R"("lite")", R"("")", {{R"("full")", R"("full")"}}, {R"("fancy")", "true"}},
      {"fx_manual", "null", "95.5", "95.5", "0",
       {{R"("95,5")", "95.5"}, {"75.3", "75.3"}, {R"("")", "null"}, {"null", "null"}, {"5", "null"}, {"1000", "null"},
        {R"("много")", "null"}, {R"("nan")", "null"}},
       {}},
      {"sell_mode", R"("history")", R"("bid")", R"("bid")", R"("")", {{R"("ask")", R"("ask")"}}, {R"("cheapest")", "2"}},
      {"onboarded", "false", "1", "true", nullptr, {{R"("yes")", "true"}, {"0", "false"}}, {}},
      {"skinstrack_key", R"("")", R"("  abc \t")", R"("abc")", "5", {}, {}},
      {"skinstrack_usage", "{}", R"({"2026-12": 3})", R"({"2026-12": 3})", "[]", {}, {}},
      {"cs2cap_key", R"("")", R"(" k ")", R"("k")", "null", {}, {}},
      {"quota_remaining", "null", "42", "42", R"("many")", {}, {}},
      {"quota_limit", "null", R"("100")", "100", "true", {}, {}},
      {"quota_reset", "null", "1766300000", "1766300000", "[]", {}, {}},
      {"quota_tier", "null", R"("free")", R"("free")", R"("")", {}, {}},
      {"market_key", R"("")", R"("m")", R"("m")", "null", {}, {}},
      {"csfloat_key", R"("")", R"("c")", R"("c")", "{}", {}, {}},
      {"notify_windows", "true", "false", "false", nullptr, {{"0", "false"}, {R"("x")", "true"}}, {}},
      {"notify_telegram", "true", "0", "false", nullptr, {{"false", "false"}}, {}},
      {"tg_token", R"("")", R"("123:abc")", R"("123:abc")", "null", {}, {}},
      {"tg_chat_id", "null", "5000001", "5000001", R"("chat")", {}, {}},
      {"tg_bot", "null", R"("orv_bot")", R"("orv_bot")", "null", {}, {}},
      {"tg_name", "null", R"("Вася")", R"("Вася")", "7", {}, {}},
      {"tg_link_code", R"("")", R"("abcdefghijklmnopqrstuvwx")", R"("abcdefghijklmnopqrstuvwx")", "7", {}, {}},
      {"tg_relay_linked", "false", "true", "true", nullptr, {}, {}},
      {"auto_on", "false", "true", "true", nullptr, {{"1", "true"}, {R"("")", "false"}}, {}},
      {"auto_key", R"("order>steam")", R"("steam>market")", R"("steam>market")", R"("")",
       {{R"("market>market")", R"("market>market")"}}, {R"("best>best")", R"("")"}},
      {"auto_hours", "6", "12", "12.0", "0", {{"24", "24"}, {R"("3")", "3"}, {"1.0", "1"}}, {"5", "0", R"("six")"}},
      {"auto_min_roi", "0.1", "0.25", "0.25", "0",
       {{"7", "5.0"}, {"-1", "0.0"}, {R"("")", "0.0"}, {"null", "0.0"}, {"0.3", "0.3"}}, {R"("much")"}},
      {"auto_last", "0", "1766300000.5", "1766300000.5", R"("yesterday")", {}, {}},
      {"auto_seen", "[]", R"(["k1", 2, "k3"])", R"(["k1", "k3"])", "{}", {}, {}},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    covered.insert(c.key);
    const SettingsField* row = settings_field(c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Settings().value(c.key), parse_json(c.fallback));
    EXPECT_EQ(Settings(Json{{c.key, parse_json(c.stored)}}).value(c.key), parse_json(c.reads));
    if (c.unusable) {
      EXPECT_EQ(Settings(Json{{c.key, parse_json(c.unusable)}}).value(c.key), parse_json(c.fallback));
    }
    EXPECT_EQ(static_cast<bool>(row->accept), !c.accepted.empty());
    for (const auto& [sent, saved] : c.accepted) {
      SCOPED_TRACE(sent);
      Settings st;
      EXPECT_TRUE(st.apply_sent(Json{{c.key, parse_json(sent)}}));
      EXPECT_EQ(dump_compact(st.get(c.key)), dump_compact(parse_json(saved)));
    }
    for (const char* sent : c.refused) {
      SCOPED_TRACE(sent);
      Settings st(Json{{c.key, "before"}});
      EXPECT_FALSE(st.apply_sent(Json{{c.key, parse_json(sent)}}));
      EXPECT_EQ(st.get(c.key), "before");
    }
  }
  for (const SettingsField& f : settings_fields()) EXPECT_TRUE(covered.count(std::string(f.key))) << f.key;
  EXPECT_EQ(covered.size(), settings_fields().size());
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
      {R"({"tg_chat_id": 0})", [](const Settings& s) { EXPECT_EQ(s.tg_chat_id(), std::nullopt); }},
      {R"({"tg_token": ""})", [](const Settings& s) { EXPECT_EQ(s.tg_token(), ""); }},
      {R"({"quota_remaining": "12"})", [](const Settings& s) { EXPECT_EQ(s.quota_remaining(), 12); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Settings s(parse_json(c.json));
    c.check(s);
  }
}

// A damaged file is never silently lost: it is set aside under a dated name
// (its keys can be recovered by hand) and the user is told.
TEST(Settings, ADamagedFileIsSetAsideAndTheProgramStartsOnDefaults) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (std::string bytes : {std::string(""), std::string("{not json"), std::string("[1, 2]"), std::string("42"),
                            std::string("\"text\""), std::string("\xff\xfe{}"), std::string("{\"market_key\": \"k\xff\"}"),
                            std::string("{\"lang\": \"en\""), "{\"a\": " + deep + "}"}) {
    SCOPED_TRACE(bytes.substr(0, 20));
    Sandbox box;
    box.write("data/settings.json", bytes);
    auto s = Settings::load();
    EXPECT_EQ(s->snapshot(), Json::object());
    ASSERT_TRUE(s->damage_note());
    EXPECT_NE(s->damage_note()->find("settings.json.damaged-"), std::string::npos);
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(box.data()))
      if (e.path().filename().string().rfind("settings.json.damaged-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(*read_file(aside[0]), bytes);
    EXPECT_FALSE(std::filesystem::exists(box.data() / "settings.json"));
    s->update([&](SettingsValues& v) { v.sell_mode = "ask"; });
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
  s->update([&](SettingsValues& v) { v.tg_name = "Трейдер 交易"; });
  s->update([&](SettingsValues& v) { v.fx_manual = 95.5; });
  s->update([&](SettingsValues& v) { v.auto_seen = std::vector<std::string>{}; });
  s->update([&](SettingsValues& v) { v.skinstrack_usage = Json::object(); });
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
  // Each thread writes a whole-number key of its own.
  const std::pair<const char*, std::function<void(SettingsValues&, int)>> keys[] = {
      {"quota_remaining", [](SettingsValues& v, int i) { v.quota_remaining = i; }},
      {"quota_limit", [](SettingsValues& v, int i) { v.quota_limit = i; }},
      {"quota_reset", [](SettingsValues& v, int i) { v.quota_reset = i; }},
      {"tg_chat_id", [](SettingsValues& v, int i) { v.tg_chat_id = i; }},
      {"auto_hours", [](SettingsValues& v, int i) { v.auto_hours = i; }},
      {"fx_mode", [](SettingsValues& v, int i) { v.fx_mode = std::to_string(i); }},
      {"tg_name", [](SettingsValues& v, int i) { v.tg_name = std::to_string(i); }},
      {"auto_key", [](SettingsValues& v, int i) { v.auto_key = std::to_string(i); }},
  };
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
        s->update([&](SettingsValues& v) { keys[t].second(v, i + 1); });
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
  for (int t = 0; t < 5; ++t) EXPECT_EQ(on_disk[keys[t].first], kRounds) << keys[t].first;
  for (int t = 5; t < kThreads; ++t) EXPECT_EQ(on_disk[keys[t].first], std::to_string(kRounds)) << keys[t].first;
  EXPECT_FALSE(std::filesystem::exists(box.data() / "settings.json.tmp"));
}

TEST(Settings, AFailedSaveRaisesAndKeepsTheChangeInMemory) {
  Sandbox box;
  // A folder where the file should be makes the rename fail.
  std::filesystem::create_directories(box.data() / "settings.json" / "x");
  auto s = Settings::load();
  s->update([&](SettingsValues& v) { v.sell_mode = "bid"; });
  EXPECT_THROW(s->save(), std::exception);
  EXPECT_EQ(s->sell_mode(), "bid");
}

// The keys and the bot token are for the user's account alone: the data
// folder is made 0700 and settings.json, its temporary file and a set-aside
// copy are 0600 whatever the umask and whatever mode a leftover file had.
TEST(Settings, TheFileWithTheKeysIsTheOwnersAloneWhateverTheUmask) {
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    Sandbox box;
    const mode_t old = ::umask(mask);
    auto s = Settings::load();
    s->update([&](SettingsValues& v) { v.csfloat_key = "cf-secret"; });
    s->save();
    EXPECT_EQ(mode(box.data()), 0700u);
    EXPECT_EQ(mode(box.data() / "settings.json"), 0600u);
    // A temporary file left by a killed save, open to everyone.
    box.write("data/settings.json.tmp", "{}");
    ::chmod((box.data() / "settings.json.tmp").c_str(), 0666);
    // The save writes through it and renames it: the result must not keep
    // the leftover's mode.
    s->save();
    EXPECT_EQ(mode(box.data() / "settings.json"), 0600u);
    // A damaged file set aside keeps the keys it held to the owner.
    box.write("data/settings.json", "{\"csfloat_key\": \"cf-secret\", broken");
    ::chmod((box.data() / "settings.json").c_str(), 0644);
    Settings::load();
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(box.data()))
      if (e.path().filename().string().rfind("settings.json.damaged-", 0) == 0) {
        ++aside;
        EXPECT_EQ(mode(e.path()), 0600u);
      }
    EXPECT_EQ(aside, 1);
    ::umask(old);
  }
}

}  // namespace
}  // namespace orv
