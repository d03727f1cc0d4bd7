// The bytes of settings.json, for every key of the settings table: written
// with each key at its default, with each key changed, in another order of
// writes, after a load of a hand-edited file (unknown keys, values the
// program would not write, unusable values), after a key change that drops
// the quota, and after a failed save taken back. They must stay what they
// were when the fixture was written: the file is the user's, and an older or
// newer program reads it.
//
// ORVN_WRITE_GOLDEN=1 rewrites tests/fixtures/golden/settings_files.txt from
// the current build (only for a deliberate change of the file's form).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/data/data_dir.h"
#include "core/data/settings.h"
#include "core/notify/relay.h"
#include "core/prices/price_book.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "support/sandbox.h"

namespace orv {
namespace {

using test::Sandbox;

const char* const kGolden = ORVN_FIXTURES_DIR "/golden/settings_files.txt";

// The sections of the fixture: "== <name> <byte count>\n<bytes>\n".
std::vector<std::pair<std::string, std::string>> read_golden() {
  std::vector<std::pair<std::string, std::string>> out;
  auto bytes = read_file(kGolden);
  if (!bytes) return out;
  std::string_view rest = *bytes;
  while (rest.starts_with("== ")) {
    size_t eol = rest.find('\n');
    std::string head(rest.substr(3, eol - 3));
    size_t blank = head.rfind(' ');
    size_t n = std::stoul(head.substr(blank + 1));
    out.emplace_back(head.substr(0, blank), std::string(rest.substr(eol + 1, n)));
    rest.remove_prefix(eol + 1 + n + 1);
  }
  return out;
}

// Every key at its default, as the settings table gives it.
const char* const kDefaults = R"({"lang": null, "currency": null, "fx_mode": "auto", "fx_manual": null,
 "sell_mode": "history", "onboarded": false, "skinstrack_key": "", "skinstrack_usage": {}, "cs2cap_key": "",
 "quota_remaining": null, "quota_limit": null, "quota_reset": null, "quota_tier": null, "market_key": "",
 "csfloat_key": "", "notify_windows": true, "notify_telegram": true, "tg_token": null, "tg_chat_id": null,
 "tg_bot": null, "tg_name": null, "tg_link_code": null, "tg_relay_linked": false, "auto_on": false,
 "auto_key": "order>steam", "auto_hours": 6, "auto_min_roi": 0.1, "auto_last": 0, "auto_seen": []})";

// A changed value of every key, as the program writes it ...
const char* const kChanged = R"({
 "lang": "en", "currency": "USD", "fx_mode": "lite", "fx_manual": 95.5, "sell_mode": "bid",
 "onboarded": true, "skinstrack_key": "sk-1", "skinstrack_usage": {"2027-01": 3}, "cs2cap_key": "cc-1",
 "quota_remaining": 41, "quota_limit": 1000, "quota_reset": 1766300000, "quota_tier": "free",
 "market_key": "mk-1", "csfloat_key": "cf-1", "notify_windows": false, "notify_telegram": false,
 "tg_token": "123:abc", "tg_chat_id": 5000001, "tg_bot": "orv_bot", "tg_name": "Трейдер 交易",
 "tg_link_code": "abcdefghijklmnopqrstuvwx", "tg_relay_linked": true, "auto_on": true,
 "auto_key": "steam>market", "auto_hours": 12, "auto_min_roi": 0.25, "auto_last": 1766300000.5,
 "auto_seen": ["k1", "k2"]})";

// ... and the same values set through the typed members, in the order of the
// table.
using Change = std::function<void(SettingsValues&)>;
const std::vector<std::pair<std::string, Change>>& typed_changes() {
  static const std::vector<std::pair<std::string, Change>> changes = {
      {"lang", [](SettingsValues& v) { v.lang = "en"; }},
      {"currency", [](SettingsValues& v) { v.currency = "USD"; }},
      {"fx_mode", [](SettingsValues& v) { v.fx_mode = "lite"; }},
      {"fx_manual", [](SettingsValues& v) { v.fx_manual = 95.5; }},
      {"sell_mode", [](SettingsValues& v) { v.sell_mode = "bid"; }},
      {"onboarded", [](SettingsValues& v) { v.onboarded = true; }},
      {"skinstrack_key", [](SettingsValues& v) { v.skinstrack_key = "sk-1"; }},
      {"skinstrack_usage", [](SettingsValues& v) { v.skinstrack_usage = Json{{"2027-01", 3}}; }},
      {"cs2cap_key", [](SettingsValues& v) { v.cs2cap_key = "cc-1"; }},
      {"quota_remaining", [](SettingsValues& v) { v.quota_remaining = 41; }},
      {"quota_limit", [](SettingsValues& v) { v.quota_limit = 1000; }},
      {"quota_reset", [](SettingsValues& v) { v.quota_reset = 1766300000; }},
      {"quota_tier", [](SettingsValues& v) { v.quota_tier = "free"; }},
      {"market_key", [](SettingsValues& v) { v.market_key = "mk-1"; }},
      {"csfloat_key", [](SettingsValues& v) { v.csfloat_key = "cf-1"; }},
      {"notify_windows", [](SettingsValues& v) { v.notify_windows = false; }},
      {"notify_telegram", [](SettingsValues& v) { v.notify_telegram = false; }},
      {"tg_token", [](SettingsValues& v) { v.tg_token = "123:abc"; }},
      {"tg_chat_id", [](SettingsValues& v) { v.tg_chat_id = 5000001; }},
      {"tg_bot", [](SettingsValues& v) { v.tg_bot = "orv_bot"; }},
      {"tg_name", [](SettingsValues& v) { v.tg_name = "Трейдер 交易"; }},
      {"tg_link_code", [](SettingsValues& v) { v.tg_link_code = "abcdefghijklmnopqrstuvwx"; }},
      {"tg_relay_linked", [](SettingsValues& v) { v.tg_relay_linked = true; }},
      {"auto_on", [](SettingsValues& v) { v.auto_on = true; }},
      {"auto_key", [](SettingsValues& v) { v.auto_key = "steam>market"; }},
      {"auto_hours", [](SettingsValues& v) { v.auto_hours = 12; }},
      {"auto_min_roi", [](SettingsValues& v) { v.auto_min_roi = 0.25; }},
      {"auto_last", [](SettingsValues& v) { v.auto_last = 1766300000.5; }},
      {"auto_seen", [](SettingsValues& v) { v.auto_seen = std::vector<std::string>{"k1", "k2"}; }},
  };
  return changes;
}

// A file edited by hand: unknown keys between known ones, values the program
// would not write itself (untrimmed keys, 6.0 for 6, 1 for true, big and odd
// numbers) and values it cannot use (they read as their defaults).
const char* const kHandEdited = R"({
  "window": {"w": 1200, "h": 800, "max": false},
  "market_key": "  mk-untrimmed ",
  "auto_hours": 6.0,
  "onboarded": 1,
  "lang": "de",
  "auto_min_roi": 0,
  "note": "ключи ниже — мои",
  "quota_remaining": "many",
  "quota_reset": 1766300000.0,
  "big": 12345678901234567890,
  "tiny": -0.0,
  "exp": 1.5e300,
  "fx_manual": "95",
  "auto_seen": ["a", 2, null],
  "skinstrack_usage": [],
  "tg_chat_id": 0,
  "auto_last": 1766300000,
  "sell_mode": "cheapest",
  "empty": {},
  "list": []
})";

std::string saved(Settings& s) {
  s.save();
  return *read_file(data_path("settings.json"));
}

using Scenario = std::function<std::string()>;

std::vector<std::pair<std::string, Scenario>> scenarios() {
  std::vector<std::pair<std::string, Scenario>> out;
  // Every key at its default.
  out.emplace_back("defaults", [] {
    Settings s(parse_json(kDefaults));
    return saved(s);
  });
  // Every key changed, assigned in the order of the table ...
  out.emplace_back("changed", [] {
    Settings s;
    s.update([](SettingsValues& v) {
      for (const auto& [key, change] : typed_changes()) change(v);
    });
    return saved(s);
  });
  // ... and in the reverse order: a new key goes to the end of the file.
  out.emplace_back("changed_reversed", [] {
    Settings s;
    s.update([](SettingsValues& v) {
      for (auto it = typed_changes().rbegin(); it != typed_changes().rend(); ++it) it->second(v);
    });
    return saved(s);
  });
  // Every key changed over a file holding every key at its default: the
  // keys keep their places.
  out.emplace_back("changed_in_place", [] {
    Settings s(parse_json(kDefaults));
    for (const auto& [key, change] : typed_changes()) s.update(change);
    return saved(s);
  });
  // A hand-edited file comes back as the program writes JSON, with every key
  // and value it held.
  out.emplace_back("hand_edited", [] {
    write_file_atomic(data_path("settings.json"), kHandEdited);
    return saved(*Settings::load());
  });
  // The same file after the settings page sent every plain field.
  out.emplace_back("hand_edited_then_sent", [] {
    Settings s(parse_json(kHandEdited));
    s.apply_sent(parse_json(R"({"currency": "RUB", "fx_mode": "full", "fx_manual": "95,5", "sell_mode": "ask",
      "onboarded": "yes", "notify_windows": 0, "notify_telegram": true, "auto_on": 1, "auto_key": "market>market",
      "auto_hours": "3", "auto_min_roi": "", "unknown": 5})"));
    return saved(s);
  });
  // A new CS2Cap key drops the quota of the old one; the next answer's quota
  // comes back at the end of the file.
  out.emplace_back("cs2cap_key_then_quota", [] {
    Settings s(parse_json(kChanged));
    s.update([](SettingsValues& v) {
      v.cs2cap_key = "cc-2";
      v.quota_remaining.erase();
      v.quota_reset.erase();
    });
    s.update([](SettingsValues& v) {
      v.quota_remaining = 999;
      v.quota_limit = 1000;
      v.quota_reset = 1766400000;
      v.quota_tier = "paid";
    });
    return saved(s);
  });
  // The page disconnects the bot: the token, chat, bot and name go.
  out.emplace_back("telegram_disconnected", [] {
    Settings s(parse_json(kChanged));
    s.update([](SettingsValues& v) {
      v.tg_token.erase();
      v.tg_chat_id.erase();
      v.tg_bot.erase();
      v.tg_name.erase();
    });
    return saved(s);
  });
  // A change whose save failed is taken back: changed keys get their values
  // back, erased keys come back at the end, new keys go.
  out.emplace_back("restored", [] {
    Settings s(parse_json(kHandEdited));
    Json before = s.snapshot();
    s.update([](SettingsValues& v) {
      v.market_key = "mk-2";
      v.auto_hours.erase();
      v.onboarded.erase();
      v.currency = "USD";
    });
    s.restore(before);
    return saved(s);
  });
  // The price book's key setters trim what they are given; the relay's link
  // code is made once and kept.
  out.emplace_back("keys_and_link_code", [] {
    auto s = std::make_shared<Settings>(parse_json(kHandEdited));
    PriceBook book(s);
    book.set_market_key(" mk-2 ");
    book.set_csfloat_key(std::nullopt);
    book.set_skinstrack_key("\tsk-2");
    book.set_cs2cap_key(" cc-2");
    std::string code = notify::relay_code(*s);
    EXPECT_EQ(notify::relay_code(*s), code);
    return replace_all(saved(*s), code, "<code>");
  });
  return out;
}

// The test's tables cover every key of the settings table, in its order,
// and the file of defaults reads as the defaults the table gives.
TEST(SettingsFile, TheScenariosCoverEveryKey) {
  Json defaults = parse_json(kDefaults), changed = parse_json(kChanged);
  Settings at_defaults(defaults);
  ASSERT_EQ(typed_changes().size(), settings_fields().size());
  size_t i = 0;
  for (const SettingsField& f : settings_fields()) {
    SCOPED_TRACE(f.key);
    const std::string key(f.key);
    EXPECT_EQ(typed_changes()[i++].first, key);
    EXPECT_EQ(at_defaults.value(key), f.fallback);
    EXPECT_TRUE(changed.contains(key));
  }
  EXPECT_EQ(defaults.size(), settings_fields().size());
  EXPECT_EQ(changed.size(), settings_fields().size());
}

TEST(SettingsFile, EveryKeyIsWrittenAsBeforeByteForByte) {
  Sandbox box;
  std::vector<std::pair<std::string, std::string>> taken;
  for (auto& [name, run] : scenarios()) taken.emplace_back(name, run());
  if (std::getenv("ORVN_WRITE_GOLDEN")) {
    std::ofstream out(kGolden, std::ios::binary);
    for (const auto& [name, bytes] : taken) out << "== " << name << " " << bytes.size() << "\n" << bytes << "\n";
    GTEST_SKIP() << "fixture written";
  }
  auto golden = read_golden();
  ASSERT_EQ(golden.size(), taken.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE(taken[i].first);
    EXPECT_EQ(golden[i].first, taken[i].first);
    EXPECT_EQ(taken[i].second, golden[i].second);
  }
}

// The hand-edited file as the program reads it: values it cannot use read
// as their defaults, values in another form as what they mean, and the
// unknown keys are there to be read by name.
TEST(SettingsFile, AHandEditedFileReadsAsItsDefaultsWhereItsValuesAreUnusable) {
  Settings s(parse_json(kHandEdited));
  SettingsValues v = s.values();
  EXPECT_EQ(*v.market_key, "mk-untrimmed");
  EXPECT_EQ(*v.auto_hours, 6.0);
  EXPECT_TRUE(*v.onboarded);
  EXPECT_EQ(*v.lang, std::nullopt);
  EXPECT_EQ(*v.auto_min_roi, 0.1);
  EXPECT_EQ(*v.quota_remaining, std::nullopt);
  EXPECT_TRUE(v.quota_remaining.stored());
  EXPECT_EQ(*v.quota_reset, 1766300000);
  EXPECT_EQ(*v.fx_manual, 95.0);
  EXPECT_EQ(*v.auto_seen, (std::vector<std::string>{"a"}));
  EXPECT_EQ(*v.skinstrack_usage, Json::object());
  EXPECT_EQ(s.tg_chat_id(), std::nullopt);
  EXPECT_EQ(*v.sell_mode, "history");
  EXPECT_FALSE(v.cs2cap_key.stored());
  EXPECT_EQ(s.get("window"), parse_json(R"({"w": 1200, "h": 800, "max": false})"));
  EXPECT_EQ(dump_compact(s.get("big")), "12345678901234567890");
  EXPECT_EQ(dump_compact(s.get("auto_hours")), "6.0");
}

// Any document comes back from a load and a save as it was, byte for byte:
// every key of the table with values of every kind (usable or not), unknown
// keys among them, in any order.
TEST(SettingsFile, AnyDocumentIsWrittenBackAsItWasRead) {
  const Json values = parse_json(R"([null, true, false, 0, 1, -1, 6, 6.0, 0.25, 1e300, 12345678901234567890,
    "", " x ", "en", "bid", "USD", "order>steam", "Трейдер", [], ["a", 1], {}, {"2027-01": 3}, {"a": [null]}])");
  std::vector<std::string> keys;
  for (const SettingsField& f : settings_fields()) keys.emplace_back(f.key);
  keys.insert(keys.end(), {"window", "note", "x"});
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&](size_t n) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<size_t>(seed % n);
  };
  for (int round = 0; round < 2000; ++round) {
    Json doc = Json::object();
    const size_t count = next(keys.size() + 1);
    for (size_t k = 0; k < count; ++k) doc[keys[next(keys.size())]] = values[next(values.size())];
    Settings s(doc);
    ASSERT_EQ(dump_indent1(s.snapshot()), dump_indent1(doc)) << dump_compact(doc);
  }
}

// What a typed write leaves in the file: the written form (also where it
// reads as the default), in the key's place, or at the end once the key was
// erased in the same change, as a JSON object would have it.
TEST(SettingsFile, TypedWritesLeaveTheFormAndPlaceAJsonObjectWould) {
  struct Case {
    const char* name;
    const char* before;
    Change change;
    const char* after;    // the document, compact
    const char* reads;    // what the changed key reads as (its value())
    const char* key;
  } cases[] = {
      {"in place over a hand-edited form", R"({"market_key": "  old ", "x": 1})",
       [](SettingsValues& v) { v.market_key = "new"; }, R"({"market_key":"new","x":1})", R"("new")", "market_key"},
      {"untrimmed, kept as written", R"({"x": 1})", [](SettingsValues& v) { v.csfloat_key = " cf "; },
       R"({"x":1,"csfloat_key":" cf "})", R"("cf")", "csfloat_key"},
      {"zero reads as the default", R"({"auto_min_roi": 0.3})", [](SettingsValues& v) { v.auto_min_roi = 0; },
       R"({"auto_min_roi":0.0})", "0.1", "auto_min_roi"},
      {"empty currency reads as none", "{}", [](SettingsValues& v) { v.currency = ""; }, R"({"currency":""})", "null",
       "currency"},
      {"a whole number of hours", "{}", [](SettingsValues& v) { v.auto_hours = 3.0; }, R"({"auto_hours":3})", "3",
       "auto_hours"},
      {"erased and stored again goes to the end", R"({"tg_bot": "a", "lang": "en"})",
       [](SettingsValues& v) {
         v.tg_bot.erase();
         v.tg_bot = "b";
       },
       R"({"lang":"en","tg_bot":"b"})", R"("b")", "tg_bot"},
      {"erased", R"({"quota_tier": "free", "lang": "en"})", [](SettingsValues& v) { v.quota_tier.erase(); },
       R"({"lang":"en"})", "null", "quota_tier"},
      {"new keys in the order assigned", "{}",
       [](SettingsValues& v) {
         v.tg_name = "n";
         v.tg_token = "t";
         v.tg_chat_id = 7;
       },
       R"({"tg_name":"n","tg_token":"t","tg_chat_id":7})", "7", "tg_chat_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s(parse_json(c.before));
    s.update(c.change);
    EXPECT_EQ(dump_compact(s.snapshot()), c.after);
    EXPECT_EQ(dump_compact(s.value(c.key)), dump_compact(parse_json(c.reads)));
  }
}

}  // namespace
}  // namespace orv
