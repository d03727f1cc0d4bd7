// POST /api/open: which links leave the program for the browser, and the
// market links the page asks for by name.
#include <gtest/gtest.h>

#include <vector>

#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/net/market_links.h"
#include "support/raw_http.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

class OpenRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    api.app.loading.set_ready();
    api.app.open_url = [this](const std::string& url) {
      opened.push_back(url);
      return opener_works;
    };
  }
  void TearDown() override { set_lang("ru"); }
  test::RawReply open(const Json& body) {
    return test::raw_post(api.port(), "/api/open", dump_compact(body));
  }

  test::TestApi api;
  std::vector<std::string> opened;
  bool opener_works = true;
};

TEST_F(OpenRoute, OnlyAddressesOnTheAllowListAreOpened) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://market.csgo.com/ru/?search=AK-47%20%7C%20Redline", true},
      {"https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29", true},
      {"https://csfloat.com/search?market_hash_name=AK-47", true},
      {"https://skinstrack.com/", true},
      {"https://cs2cap.com/pricing", true},
      {"https://t.me/orvane_bot?start=abc", true},
      // Not https, no path, or another host.
      {"http://market.csgo.com/", false},
      {"https://market.csgo.com", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"https://example.com/", false},
      // Look-alike hosts.
      {"https://market.csgo.com.example.com/", false},
      {"https://market.csgo.com@example.com/", false},
      {"https://market.csgo.com:443/", false},
      {"https://MARKET.csgo.com/", false},
      {"https://m\xd0\xb0rket.csgo.com/", false},  // a Cyrillic а
      {"https://xn--mrket-csgo-4qf.com/", false},
      {"https://t.me.example.com/", false},
      {"https://example.com/https://market.csgo.com/", false},
      // Steam only under its market path, and no way out of it.
      {"https://steamcommunity.com/login", false},
      {"https://steamcommunity.com/marketplace", false},
      {"https://steamcommunity.com/market/../login/home", false},
      {"https://steamcommunity.com/market/%2e%2E/login", false},
      {"https://steamcommunity.com/market/..\\login", false},
      {"https://steamcommunity.com/market/listings/730/a.b", true},
      // Text a browser or an opener reads differently.
      {"https://market.csgo.com/ ru", false},
      {"https://market.csgo.com/\nru", false},
      {"https://market.csgo.com/\x7f", false},
      {"https://market.csgo.com/ru/?search=\xe2\x84\xa2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    opened.clear();
    auto r = open(Json{{"url", c.url}});
    if (c.allowed) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(parse_json(r.body), (Json{{"ok", true}, {"url", c.url}}));
      EXPECT_EQ(opened, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(parse_json(r.body)["error"], "Эту ссылку открыть нельзя");
      EXPECT_TRUE(opened.empty());
    }
  }
  for (const char* body : {R"({})", R"({"url": 7})", R"({"url": null})", R"({"url": ["https://t.me/"]})"}) {
    SCOPED_TRACE(body);
    auto r = test::raw_post(api.port(), "/api/open", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(parse_json(r.body)["error"], "Эту ссылку открыть нельзя");
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(OpenRoute, MarketLinksByNameFollowTheLanguageAndEncodeEveryByte) {
  const std::string name = "StatTrak™ AK-47 | Redline (Field-Tested)";
  const std::string enc = "StatTrak%E2%84%A2%20AK-47%20%7C%20Redline%20%28Field-Tested%29";
  EXPECT_EQ(encode_market_name(name), enc);
  EXPECT_EQ(encode_market_name("a_b.c-d~e/f"), "a_b.c-d~e/f");
  struct Case {
    const char* lang;
    const char* site;
    std::string url;
  } cases[] = {
      {"ru", "market", "https://market.csgo.com/ru/?search=" + enc},
      {"en", "market", "https://market.csgo.com/en/?search=" + enc},
      {"zh", "market", "https://market.csgo.com/en/?search=" + enc},
      {"en", "steam", "https://steamcommunity.com/market/listings/730/" + enc},
      {"ru", "csfloat", "https://csfloat.com/search?market_hash_name=" + enc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.site);
    set_lang(c.lang);
    opened.clear();
    auto r = open(Json{{"site", c.site}, {"market_name", name}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(opened, std::vector<std::string>{c.url});
    EXPECT_EQ(parse_json(r.body)["url"], c.url);
  }
  opened.clear();
  EXPECT_EQ(open(Json{{"site", "example"}, {"market_name", name}}).status, 400);
  // A name cannot carry the link out of the market path.
  EXPECT_EQ(open(Json{{"site", "steam"}, {"market_name", "../../login"}}).status, 400);
  EXPECT_TRUE(opened.empty());
}

TEST_F(OpenRoute, TheSiteOfEachKeyedServiceOpensByItsName) {
  for (auto [service, url] : {std::pair{"skinstrack", "https://skinstrack.com/"},
                              {"cs2cap", "https://cs2cap.com/"},
                              {"market", "https://market.csgo.com/"},
                              {"csfloat", "https://csfloat.com/"}}) {
    SCOPED_TRACE(service);
    opened.clear();
    EXPECT_EQ(open(Json{{"key_site", service}}).status, 200);
    EXPECT_EQ(opened, std::vector<std::string>{url});
  }
  opened.clear();
  EXPECT_EQ(open(Json{{"key_site", "telegram"}}).status, 400);
  EXPECT_TRUE(opened.empty());
}

TEST_F(OpenRoute, AnOpenerThatCannotStartIsReportedNotHidden) {
  opener_works = false;
  auto r = open(Json{{"url", "https://t.me/"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(parse_json(r.body),
            (Json{{"ok", false}, {"url", "https://t.me/"}, {"error", "Не получилось открыть браузер"}}));
  EXPECT_EQ(opened, std::vector<std::string>{"https://t.me/"});
}

TEST_F(OpenRoute, AnAddressTooLongToStartABrowserWithIsRefusedNotAnsweredOk) {
  for (size_t n : {size_t{4097}, size_t{1} << 20}) {
    auto r = open(Json{{"url", "https://market.csgo.com/" + std::string(n, 'a')}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(parse_json(r.body), (Json{{"error", "Ссылка слишком длинная, её не открыть"}}));
  }
  EXPECT_TRUE(opened.empty());
  // A long link of a real length still opens.
  std::string fine = "https://market.csgo.com/" + std::string(3000, 'a');
  EXPECT_EQ(open(Json{{"url", fine}}).status, 200);
  EXPECT_EQ(opened, std::vector<std::string>{fine});
}

}  // namespace
}  // namespace orv::server
