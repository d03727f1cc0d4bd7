#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/net/urls.h"
#include "core/util/errors.h"
#include "core/util/gzip.h"
#include "core/util/strings.h"
#include "core/version/version.h"
#include "fakes/catalogue_fake.h"
#include "server/page.h"
#include "server/startup.h"
#include "support/captured_stderr.h"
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
  EXPECT_EQ(j["version"], VERSION);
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
  // The keyed services for the settings page follow the services' own fields.
  std::vector<std::string> order;
  for (auto it = j.begin(); it != j.end(); ++it) order.push_back(it.key());
  auto at = std::find(order.begin(), order.end(), "keys");
  ASSERT_GE(std::distance(at, order.end()), std::ptrdiff_t(5));
  EXPECT_EQ(std::vector<std::string>(at, at + 5),
            (std::vector<std::string>{"keys", "skinstrack_used", "cs2cap_quota", "key_services", "fx"}));
  ASSERT_EQ(j["key_services"].size(), 4u);
  EXPECT_EQ(dump_compact(j["key_services"][1]),
            R"({"id":"cs2cap","name":"CS2Cap","field":"cs2cap_key","site":"https://)" + site_host("CS2CAP_SITE") +
                R"(/","about":"— живые цены Steam по одному скину, без ограничений Steam",)"
                R"("help":"Ключ — в личном кабинете на сайте CS2Cap.","old_key_on_any_failure":false})");
  EXPECT_EQ(j["key_services"][0]["old_key_on_any_failure"], true);
  std::vector<std::string> ids;
  for (const Json& k : j["key_services"]) ids.push_back(k["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"skinstrack", "cs2cap", "market", "csfloat"}));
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

// One rule from the throw site to the reply, whatever the method: the status
// the error carries; the message alone below 500; "{kind}: {message}" and a
// trace in the error log at 500.
TEST(ErrorMapping, EveryFailureGetsTheSameReplyForGetAndPost) {
  struct Case {
    std::string name;
    std::function<void()> fail;
    int status;
    std::string error;  // the reply's error, or its beginning for 500s
    bool logged;
  } cases[] = {
      {"contract", [] { throw ContractError("Нужно ровно 10 скинов"); }, 400, "Нужно ровно 10 скинов", false},
      {"notify", [] { throw NotifyError("Telegram ответил ошибкой 401"); }, 400, "Telegram ответил ошибкой 401", false},
      {"steam", [] { throw SteamDepthError("Steam ответил ошибкой 503"); }, 400, "Steam ответил ошибкой 503", false},
      {"request", [] { throw RequestError("Поле «count» должно быть целым числом"); }, 400,
       "Поле «count» должно быть целым числом", false},
      {"conflict", [] { throw RouteError(409, "Скан уже идёт"); }, 409, "Скан уже идёт", false},
      {"missing", [] { throw RouteError(404, "Контракт не найден"); }, 404, "Контракт не найден", false},
      {"app", [] { throw AppError("Цены ещё не загружены"); }, 500, "RuntimeError: Цены ещё не загружены", true},
      {"cancelled", [] { throw Cancelled("остановлено"); }, 500, "Cancelled: остановлено", true},
      {"library", [] { throw std::out_of_range("key 'spec' not found"); }, 500, "KeyError: key 'spec' not found", true},
      {"json", [] { Json bad = Json::parse("{"); }, 500, "JSONDecodeError: ", true},
  };
  Routes routes;
  for (const auto& c : cases) {
    auto fail = c.fail;
    routes.get("/" + c.name, [fail](App&, const Request&) -> JsonReply { fail(); return {}; });
    routes.post("/" + c.name, [fail](App&, const Request&, const Json&) -> JsonReply { fail(); return {}; });
  }
  test::Sandbox box;
  test::TestApi api(&routes);
  api.app.loading.set_ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CapturedStderr err;
    auto got = raw_get(api.port(), "/" + c.name);
    auto posted = raw_post(api.port(), "/" + c.name, "{}");
    std::string trace = err.text();
    for (const auto* r : {&got, &posted}) {
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->header("Content-Type"), "application/json; charset=utf-8");
      Json body = parse_json(r->body);
      ASSERT_TRUE(body.is_object());
      EXPECT_EQ(body.size(), 1u);
      EXPECT_EQ(body["error"].get<std::string>().substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(got.body, posted.body);
    EXPECT_EQ(contains(trace, "Traceback (GET /" + c.name + ")"), c.logged);
    EXPECT_EQ(contains(trace, "Traceback (POST /" + c.name + ")"), c.logged);
  }
}

// JSON nested 100,000 deep once ended the process (the library recurses when
// it writes): refused at the front of every route, the server goes on.
TEST(ErrorMapping, ABodyNestedTooDeepIsRefusedBeforeAnyRouteSeesIt) {
  test::Sandbox box;
  test::TestApi api;
  api.app.loading.set_ready();
  const std::string deep = R"({"msg": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const char* path : {"/api/log", "/api/scan", "/api/evaluate", "/api/settings", "/api/favorites/add",
                           "/api/favorites/delete", "/api/lang", "/api/fees", "/api/update", "/api/nothing"}) {
    SCOPED_TRACE(path);
    auto r = raw_post(api.port(), path, deep);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(parse_json(r.body)["error"], "Запрос не прочитан: JSON вложен слишком глубоко");
  }
  EXPECT_FALSE(std::filesystem::exists(box.data() / "errors.log"));
  EXPECT_EQ(raw_get(api.port(), "/api/status").status, 200);
}

TEST(ErrorMapping, ABodyThatIsNotAJsonObjectIsRefusedWithAMessage) {
  Routes routes;
  routes.post("/field", [](App&, const Request&, const Json& body) -> JsonReply { return {{{"got", body}}}; });
  test::Sandbox box;
  test::TestApi api(&routes);
  api.app.loading.set_ready();
  struct Case {
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {"{not json", 400, R"({"error":"Запрос не прочитан: это не JSON"})"},
      {"[1, 2]", 400, R"({"error":"Запрос не прочитан: нужен JSON-объект"})"},
      {"\"text\"", 400, R"({"error":"Запрос не прочитан: нужен JSON-объект"})"},
      {"", 200, R"({"got":{}})"},
      {R"({"spec": [1]})", 200, R"({"got":{"spec":[1]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = raw_post(api.port(), "/field", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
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

// A stored body is answered on the I/O thread by the route's quick form;
// its compressed form is made once, on a handler thread, by the first reader
// who asks for it, and only then answered at once too. The front's checks
// come first either way.
TEST(Compression, AStoredBodyIsAnsweredAtOnceOnceItsCompressedFormIsMade) {
  auto body = std::make_shared<const PreparedBody>(dump_compact(Json{{"x", std::string(70000, 'a')}}));
  std::atomic<int> routed{0}, quick{0};
  auto reply = [&] {
    JsonReply r;
    r.prepared = body;
    return r;
  };
  Routes routes;
  routes.get(
      "/stored", [&](App&, const Request&) { return ++routed, reply(); }, true);
  routes.quick("/stored", [&](App&, const Request&) { return ++quick, std::optional<JsonReply>(reply()); });
  test::Sandbox box;
  test::TestApi api(&routes);
  auto plain = raw_get(api.port(), "/stored");
  EXPECT_EQ(plain.body, body->plain());
  EXPECT_EQ(plain.header("Content-Encoding"), "");
  EXPECT_EQ(std::make_pair(routed.load(), quick.load()), std::make_pair(0, 1));
  auto first = raw_get(api.port(), "/stored", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(first.header("Content-Encoding"), "gzip");
  EXPECT_EQ(gzip_decompress(first.body), body->plain());
  EXPECT_EQ(std::make_pair(routed.load(), quick.load()), std::make_pair(1, 2));
  auto second = raw_get(api.port(), "/stored", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(second.header("Content-Encoding"), "gzip");
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(std::make_pair(routed.load(), quick.load()), std::make_pair(1, 3));
  auto foreign = test::parse_raw_reply(
      test::raw_exchange(api.port(), "GET /stored HTTP/1.1\r\nHost: evil.example\r\n\r\n"));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(std::make_pair(routed.load(), quick.load()), std::make_pair(1, 3));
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
