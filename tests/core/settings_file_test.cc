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

// A changed value of every key, as the program writes it.
const char* const kChanged = R"({
 "lang": "en", "currency": "USD", "fx_mode": "lite", "fx_manual": 95.5, "sell_mode": "bid",
 "onboarded": true, "skinstrack_key": "sk-1", "skinstrack_usage": {"2027-01": 3}, "cs2cap_key": "cc-1",
 "quota_remaining": 41, "quota_limit": 1000, "quota_reset": 1766300000, "quota_tier": "free",
 "market_key": "mk-1", "csfloat_key": "cf-1", "notify_windows": false, "notify_telegram": false,
 "tg_token": "123:abc", "tg_chat_id": 5000001, "tg_bot": "orv_bot", "tg_name": "Трейдер 交易",
 "tg_link_code": "abcdefghijklmnopqrstuvwx", "tg_relay_linked": true, "auto_on": true,
 "auto_key": "steam>market", "auto_hours": 12, "auto_min_roi": 0.25, "auto_last": 1766300000.5,
 "auto_seen": ["k1", "k2"]})";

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
    Settings s;
    for (const SettingsField& f : settings_fields()) s.set(f.key, f.fallback);
    return saved(s);
  });
  // Every key changed, written one by one in the order of the table ...
  out.emplace_back("changed", [] {
    Settings s;
    Json changed = parse_json(kChanged);
    for (const SettingsField& f : settings_fields()) s.set(f.key, changed[std::string(f.key)]);
    return saved(s);
  });
  // ... and in the reverse order: a new key goes to the end of the file.
  out.emplace_back("changed_reversed", [] {
    Settings s;
    Json changed = parse_json(kChanged);
    auto fields = settings_fields();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) s.set(it->key, changed[std::string(it->key)]);
    return saved(s);
  });
  // Every key changed over a file holding every key at its default: the
  // keys keep their places.
  out.emplace_back("changed_in_place", [] {
    Settings s;
    for (const SettingsField& f : settings_fields()) s.set(f.key, f.fallback);
    Json changed = parse_json(kChanged);
    for (const SettingsField& f : settings_fields()) s.set(f.key, changed[std::string(f.key)]);
    return saved(s);
  });
  // A hand-edited file comes back as the program writes JSON, with every key
  // and value it held.
  out.emplace_back("hand_edited", [] {
    Settings s(parse_json(kHandEdited));
    return saved(s);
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
    s.update([](Json& m) {
      m["cs2cap_key"] = "cc-2";
      m.erase("quota_remaining");
      m.erase("quota_reset");
    });
    s.update([](Json& m) {
      m["quota_remaining"] = 999;
      m["quota_limit"] = 1000;
      m["quota_reset"] = 1766400000;
      m["quota_tier"] = "paid";
    });
    return saved(s);
  });
  // The page disconnects the bot: the token, chat, bot and name go.
  out.emplace_back("telegram_disconnected", [] {
    Settings s(parse_json(kChanged));
    for (const char* key : {"tg_token", "tg_chat_id", "tg_bot", "tg_name"}) s.erase(key);
    return saved(s);
  });
  // A change whose save failed is taken back: changed keys get their values
  // back, erased keys come back at the end, new keys go.
  out.emplace_back("restored", [] {
    Settings s(parse_json(kHandEdited));
    Json before = s.snapshot();
    s.set("market_key", "mk-2");
    s.erase("auto_hours");
    s.erase("onboarded");
    s.set("currency", "USD");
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

}  // namespace
}  // namespace orv
