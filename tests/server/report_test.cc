// The problem report read back by Python's zipfile: its entries and their
// names, every secret of the settings replaced in every entry, the logs cut
// to their last 500000 characters.
#include "core/report/report.h"

#include <gtest/gtest.h>

#include "core/prices/price_book.h"
#include "core/util/fs.h"
#include "support/python.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

TEST(ProblemReport, SecretsAreTheLongTextsAndTheBigWholeNumbersOfTheSettings) {
  Json settings = parse_json(R"({"lang": "en", "sell_mode": "history_x", "currency": "USD_long_", "fx_mode": "autoauto",
      "market_key": "abcdefgh", "short": "abcdefg", "tg_chat_id": 987654321, "negative": -1000000,
      "small": 999999, "flag": true, "quota_reset": 1766300000.0, "auto_key": "order>steam", "auto_seen": ["kkkkkkkkkk"]})");
  EXPECT_EQ(report_secrets(settings),
            (std::vector<std::string>{"abcdefgh", "987654321", "-1000000", "1766300000", "order>steam"}));
  EXPECT_EQ(redact("key abcdefgh, chat 987654321 and abcdefgh", {"abcdefgh", "987654321"}), "key ***, chat *** and ***");
  // Also as an address carries it.
  EXPECT_EQ(redact("GET /v1?key=ab%2Bcd%2Fefgh failed for ab+cd/efgh", {"ab+cd/efgh"}), "GET /v1?key=*** failed for ***");

  // Every service key is a secret from four characters on, trimmed as it is
  // sent; other short texts are not.
  Json keys = parse_json(R"({"cs2cap_key": " k7Qz ", "csfloat_key": "abc", "skinstrack_key": "",
      "tg_name": "k7Qzx", "market_key": "abcdefghij  "})");
  EXPECT_EQ(report_secrets(keys), (std::vector<std::string>{"k7Qz", "abcdefghij"}));
}

TEST(ProblemReport, WrittenWithEverySecretReplacedAndTheLogsCut) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"market_key": "mk-9f8e7d6c5b4a", "csfloat_key": "cf-0123456789abcdef",
      "cs2cap_key": "c2-aaaabbbbcccc", "skinstrack_key": "sk-live-5555", "tg_token": "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw",
      "tg_chat_id": 424242424, "sell_mode": "history", "auto_key": "order>steam"})");
  // A log longer than the cut, of two-byte characters, that names the secrets.
  std::string line = "Traceback: HTTP Error 401 for https://api.telegram.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/"
                     "sendMessage chat 424242424 key mk-9f8e7d6c5b4a Ошибка\n";
  std::string log;
  while (log.size() < 1500000) log += line;
  box.write("data/errors.log", log);
  box.write("data/notify.log", "notice failed for cf-0123456789abcdef\n");

  test::TestApi api;
  auto book = std::make_shared<PriceBook>(Settings::load());
  api.app.settings.set(book->settings);
  api.app.prices.set(book);
  api.app.loading.set_ready();
  std::vector<std::filesystem::path> shown;
  api.app.show_file = [&](const std::filesystem::path& p) { shown.push_back(p); };

  auto r = test::raw_post(api.port(), "/api/report", "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  Json reply = parse_json(r.body);
  EXPECT_EQ(reply["ok"], true);
  std::string path = reply["path"];
  EXPECT_EQ(path, (box.root() / "Orvane — отчёт о проблеме.zip").string());
  EXPECT_EQ(shown, std::vector<std::filesystem::path>{path});

  std::string got = test::run_python(R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1] if len(sys.argv) > 1 else sys.stdin.readline().strip())
out = {}
for info in z.infolist():
    text = z.read(info).decode('utf-8')
    out[info.filename] = {"utf8_flag": bool(info.flag_bits & 0x800), "deflated": info.compress_type == zipfile.ZIP_DEFLATED,
                          "chars": len(text), "text": text if info.filename != "errors.log" else text[-200:]}
# The log as the report must hold it: its last 500000 characters, redacted.
import os
log = open(os.path.join(os.path.dirname(z.filename), "data", "errors.log"), encoding="utf-8").read()[-500000:]
for secret in ["mk-9f8e7d6c5b4a", "cf-0123456789abcdef", "c2-aaaabbbbcccc", "sk-live-5555",
               "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw", "424242424", "order>steam"]:
    log = log.replace(secret, "***")
out["expected_log_chars"] = len(log)
print(json.dumps(out, ensure_ascii=False))
)", path + "\n");
  Json entries = parse_json(got);
  ASSERT_EQ(entries.size(), 4u) << got.substr(0, 300);
  for (const char* name : {"состояние.json", "errors.log", "notify.log"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(entries.contains(name));
    if (std::string(name) == "состояние.json") {
      EXPECT_EQ(entries[name]["utf8_flag"], true);
    }
    EXPECT_EQ(entries[name]["deflated"], true);
    std::string text = entries[name]["text"];
    for (const char* secret : {"mk-9f8e7d6c5b4a", "cf-0123456789abcdef", "c2-aaaabbbbcccc", "sk-live-5555",
                               "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw", "424242424", "order>steam"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // The last 500000 characters of the log, then redacted (so a little shorter).
  EXPECT_EQ(entries["errors.log"]["chars"], entries["expected_log_chars"]);
  EXPECT_NE(entries["errors.log"]["text"].get<std::string>().find("bot***/sendMessage chat *** key *** Ошибка"),
            std::string::npos);
  Json state = parse_json(entries["состояние.json"]["text"].get<std::string>());
  std::vector<std::string> keys;
  for (auto it = state.begin(); it != state.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"время", "windows", "версия (дата сборки exe)", "загрузка", "проверка",
                                            "ключи подключены", "файлы"}));
  EXPECT_EQ(state["версия (дата сборки exe)"], "из исходников");
  EXPECT_EQ(state["ключи подключены"], parse_json(R"({"skinstrack": true, "cs2cap": true, "market": true, "csfloat": true})"));
  EXPECT_TRUE(state["файлы"].contains("errors.log"));
}

TEST(ProblemReport, AReportThatCannotBeWrittenSaysSo) {
  test::Sandbox box;
  std::filesystem::create_directories(box.root() / "Orvane — отчёт о проблеме.zip" / "x");
  test::TestApi api;
  api.app.loading.set_ready();
  api.app.show_file = [](const std::filesystem::path&) { ADD_FAILURE() << "nothing to show"; };
  auto r = test::raw_post(api.port(), "/api/report", "{}");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(parse_json(r.body)["error"].get<std::string>().rfind("Не получилось сохранить отчёт: ", 0), 0u) << r.body;
}

}  // namespace
}  // namespace orv::server
