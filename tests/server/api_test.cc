#include <gtest/gtest.h>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/util/errors.h"
#include "core/util/gzip.h"
#include "server/page.h"
#include "server/startup.h"
#include "fakes/catalogue_fake.h"
#include "support/offline.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

using test::raw_get;
using test::raw_post;

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(StatusRoute, BeforeReadyItHoldsExactlyTheLoadingStateVersionAndLanguage) {
  test::Sandbox box;
  test::TestApi api;
  auto r = raw_get(api.port(), "/api/status");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  Json j = parse_json(r.body);
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"loading", "version", "lang"}));
  EXPECT_EQ(j["loading"], parse_json(R"({"ready": false, "stage": "Запуск…", "error": null, "warnings": []})"));
  EXPECT_EQ(j["version"], "1.0.0");
  EXPECT_EQ(j["lang"], "ru");
}

TEST(StatusRoute, AfterReadyItAddsTheSettingsFields) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"market_key": "  k  ", "skinstrack_key": "   ", "fx_mode": "lite", "tg_token": "t", "tg_chat_id": 5, "notify_telegram": false})");
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  test::TestApi api;
  init_data(api.app, false);
  ASSERT_TRUE(api.app.loading.ready());
  Json j = parse_json(raw_get(api.port(), "/api/status?x=1").body);
  EXPECT_EQ(j["skins"], 1144);  // counted independently by the catalogue tests
  EXPECT_EQ(j["collections"], 77);
  EXPECT_EQ(j["loading"]["ready"], true);
  EXPECT_EQ(j["loading"]["stage"], "Готово");
  EXPECT_EQ(j["keys"], parse_json(R"({"skinstrack": false, "cs2cap": false, "market": true, "csfloat": false})"));
  EXPECT_EQ(j["fx_mode"], "lite");
  EXPECT_EQ(j["onboarded"], false);
  EXPECT_EQ(j["notify"], parse_json(R"({"windows": true, "telegram": false, "tg_connected": true, "tg_own": true, "tg_bot": null, "tg_name": null})"));
  // A trailing slash is no route.
  EXPECT_EQ(raw_get(api.port(), "/api/status/").status, 404);
}

TEST(ReadinessGate, UnknownPathsAre503BeforeReadyAnd404After) {
  test::Sandbox box;
  test::TestApi api;
  auto before = raw_get(api.port(), "/api/nothing");
  EXPECT_EQ(before.status, 503);
  EXPECT_EQ(parse_json(before.body), parse_json(R"({"error": "Данные ещё загружаются"})"));
  auto post_before = raw_post(api.port(), "/api/scan", "{}");
  EXPECT_EQ(post_before.status, 503);
  EXPECT_EQ(parse_json(post_before.body)["error"], "Данные ещё загружаются");

  api.app.loading.set_ready();
  auto after = raw_get(api.port(), "/api/nothing");
  EXPECT_EQ(after.status, 404);
  EXPECT_EQ(parse_json(after.body), parse_json(R"({"error": "not found"})"));
  EXPECT_EQ(raw_post(api.port(), "/api/nothing", "{}").status, 404);
}

TEST(StartUp, ACatalogueThatCannotBeBuiltOnAFirstStartIsFatalAndThePageShowsIt) {
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  catalogue.on_skins(test::Answer{503, "down"});
  test::TestApi api;
  init_data(api.app, false);
  auto s = api.app.loading.snapshot();
  EXPECT_FALSE(s.ready);
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->rfind("Не удалось загрузить данные: HTTP Error 503", 0), 0u) << *s.error;
  EXPECT_EQ(s.stage, "Загружаю базу скинов…");
  auto r = raw_get(api.port(), "/api/skins?q=ak");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(parse_json(r.body)["error"], *s.error);
  box.write("static/index.html", "<head></head>");
  set_static_dir(box.root() / "static");
  EXPECT_EQ(raw_get(api.port(), "/").status, 200);
  set_static_dir({});
}

TEST(ReadinessGate, AFatalStartUpFailureIsTheAnswerOfEveryGatedRoute) {
  test::Sandbox box;
  test::TestApi api;
  api.app.loading.fail(fatal_loading_message("нет сети"));
  auto r = raw_post(api.port(), "/api/scan", "{}");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(parse_json(r.body)["error"], "Не удалось загрузить данные: нет сети. Проверь интернет и перезапусти.");
  Json status = parse_json(raw_get(api.port(), "/api/status").body);
  EXPECT_EQ(status["loading"]["error"], "Не удалось загрузить данные: нет сети. Проверь интернет и перезапусти.");
}

TEST(ErrorMapping, UserMessagesAre400AndEverythingElseIs500WithItsKind) {
  Routes routes;
  routes.post("/contract", [](App&, const Request&, const Json&) -> JsonReply { throw ContractError("Нужно ровно 10 скинов"); });
  routes.post("/steam", [](App&, const Request&, const Json&) -> JsonReply { throw SteamDepthError("Steam ответил ошибкой 503"); });
  routes.post("/field", [](App&, const Request&, const Json& body) -> JsonReply { return {{{"got", body.at("spec")}}}; });
  routes.post("/conflict", [](App&, const Request&, const Json&) -> JsonReply { throw RouteError(409, "Скан уже идёт"); });
  routes.get("/boom", [](App&, const Request&) -> JsonReply { throw std::runtime_error("broken"); });
  test::Sandbox box;
  test::TestApi api(&routes);
  api.app.loading.set_ready();

  struct Case {
    std::string path, body;
    int status;
    std::string error;
  } cases[] = {
      {"/contract", "{}", 400, "Нужно ровно 10 скинов"},
      {"/steam", "", 400, "Steam ответил ошибкой 503"},
      {"/conflict", "{}", 409, "Скан уже идёт"},
      {"/field", "{}", 500, "KeyError: "},
      {"/field", "{not json", 500, "JSONDecodeError: "},
      {"/field", "[1, 2]", 500, "ValueError: request body is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto r = raw_post(api.port(), c.path, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(parse_json(r.body)["error"].get<std::string>().substr(0, c.error.size()), c.error);
  }
  EXPECT_EQ(parse_json(raw_post(api.port(), "/field", R"({"spec": [1]})").body)["got"], parse_json("[1]"));
  // A failing GET route closes the connection without a reply.
  EXPECT_EQ(test::raw_exchange(api.port(), "GET /boom HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(api.port()) + "\r\n\r\n"), "");
}

TEST(Compression, LargeRepliesAreGzippedOnlyWhenTheClientAsks) {
  Routes routes;
  routes.get("/big", [](App&, const Request& req) {
    size_t n = std::stoul(req.query_value("n").value());
    // {"x":"aaa…"} is n + 8 bytes long.
    return JsonReply{{{"x", std::string(n - 8, 'a')}}};
  }, true);
  test::Sandbox box;
  test::TestApi api(&routes);
  auto big = raw_get(api.port(), "/big?n=70000", "Accept-Encoding: br, gzip;q=0.8, deflate\r\n");
  EXPECT_EQ(big.header("Content-Encoding"), "gzip");
  EXPECT_EQ(big.header("Content-Length"), std::to_string(big.body.size()));
  EXPECT_EQ(gzip_decompress(big.body).size(), 70000u);
  auto plain = raw_get(api.port(), "/big?n=70000");
  EXPECT_EQ(plain.header("Content-Encoding"), "");
  EXPECT_EQ(plain.body.size(), 70000u);
  auto boundary = raw_get(api.port(), "/big?n=65536", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(boundary.header("Content-Encoding"), "");
  EXPECT_EQ(boundary.body.size(), 65536u);
  auto above = raw_get(api.port(), "/big?n=65537", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(above.header("Content-Encoding"), "gzip");
}

TEST(Security, AForeignHostIsRefusedAndSoIsAForeignOriginOnPost) {
  test::Sandbox box;
  box.write("static/index.html", "<html><head></head><body>page</body></html>");
  set_static_dir(box.root() / "static");
  test::TestApi api;
  int port = api.port();
  std::string p = std::to_string(port);
  auto with_host = [&](const std::string& host) {
    return test::parse_raw_reply(test::raw_exchange(port, "GET /api/status HTTP/1.1\r\nHost: " + host + "\r\n\r\n")).status;
  };
  EXPECT_EQ(with_host("evil.example:" + p), 403);
  EXPECT_EQ(with_host("127.0.0.1:" + std::to_string(port + 1)), 403);
  EXPECT_EQ(with_host("127.0.0.1"), 403);
  EXPECT_EQ(with_host("127.0.0.1:" + p), 200);
  EXPECT_EQ(with_host("localhost:" + p), 200);
  EXPECT_EQ(test::parse_raw_reply(test::raw_exchange(port, "GET /api/status HTTP/1.0\r\n\r\n")).status, 403);

  auto foreign = raw_post(port, "/api/lang", R"({"lang": "en"})", "Origin: https://evil.example\r\n");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_TRUE(parse_json(foreign.body).contains("error"));
  EXPECT_EQ(raw_post(port, "/api/scan", "{}", "Origin: null\r\n").status, 403);
  EXPECT_EQ(raw_post(port, "/api/scan", "{}", "Origin: http://127.0.0.1:" + p + "\r\n").status, 503);
  EXPECT_EQ(raw_post(port, "/api/scan", "{}").status, 503);  // no Origin: a non-browser client

  auto page = raw_get(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<html><head></head><body>page</body></html>");
  set_static_dir({});
}

TEST(PageRoute, TheLanguageScriptGoesAfterTheFirstHeadOnlyOutsideRussian) {
  std::string page = "<html><head><title>x</title></head><body><template><head></head></template></body></html>";
  EXPECT_EQ(inject_language(page, "ru", "{\"a\": 1}"), page);
  EXPECT_EQ(inject_language(page, "en", "{\"a\": 1}"),
            "<html><head><script>window.__LANG=\"en\";window.__I18N={\"a\": 1};</script><title>x</title></head>"
            "<body><template><head></head></template></body></html>");
  EXPECT_EQ(inject_language("<html><body>no head</body></html>", "zh", "{}"), "<html><body>no head</body></html>");
}

TEST(PageRoute, ServedFreshFromDiskUncompressedWithAnEmptyTableWhenNoneIsInstalled) {
  test::Sandbox box;
  std::string big(100000, 'x');
  box.write("static/index.html", "<head></head>" + big);
  set_static_dir(box.root() / "static");
  store_lang("en");
  test::TestApi api;
  auto r = raw_get(api.port(), "/index.html", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.header("Content-Encoding"), "");
  EXPECT_EQ(r.body, "<head><script>window.__LANG=\"en\";window.__I18N={};</script></head>" + big);
  box.write("static/index.html", "<head>changed</head>");
  EXPECT_EQ(raw_get(api.port(), "/").body, "<head><script>window.__LANG=\"en\";window.__I18N={};</script>changed</head>");
  store_lang("ru");
  set_static_dir({});
}

}  // namespace
}  // namespace orv::server
