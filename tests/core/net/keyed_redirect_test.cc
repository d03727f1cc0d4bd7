// A key goes only to its own service: a redirect from a keyed service to
// another host, port or scheme is refused before anything reaches it, for
// every service that carries a key or a token, while redirects inside the
// service's own origin are still followed.
#include <gtest/gtest.h>

#include "core/net/http_client.h"
#include "core/notify/relay.h"
#include "core/notify/telegram.h"
#include "core/prices/price_book.h"
#include "core/util/errors.h"
#include "fakes/fake_http.h"
#include "support/env.h"
#include "support/fake_clock.h"
#include "support/fixed_values.h"
#include "support/sandbox.h"

namespace orv {
namespace {

using test::Answer;
using test::FakeHttp;

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

class ScopedUrl {
 public:
  ScopedUrl(const std::string& name, const std::string& url)
      : var_("ORVN_URL_" + name), old_(test::get_env(var_)) {
    test::set_env(var_, url);
  }
  ~ScopedUrl() { test::put_env(var_, old_); }

 private:
  std::string var_;
  std::optional<std::string> old_;
};

TEST(KeyedRedirects, EveryKeyedServiceRefusesARedirectToAnotherHostAndSendsNothingThere) {
  test::Sandbox box;
  test::FastClock clock{test::kLiveNow};
  test::ScopedClock scoped{&clock};
  const std::string token = "918273645:AAsecretTgToken-Q7x_Lm";
  auto settings = std::make_shared<Settings>();
  settings->update([&](SettingsValues& v) { v.skinstrack_key = "sk-key"; });
  PriceBook book{settings};
  book.set_market_key("mk-key");
  book.set_csfloat_key("cf-key");
  book.set_cs2cap_key("cc-key");

  struct Case {
    const char* service;
    std::function<void()> call;
  } cases[] = {
      {"SKINSTRACK", [&] { book.refresh_skinstrack(true); }},
      {"CS2CAP", [&] { book.fetch_steam("AK-47 | Redline (Field-Tested)", true); }},
      {"CSFLOAT", [&] { book.csfloat_listings("AK-47 | Redline (Field-Tested)", 0.15, 0.2, 5); }},
      {"MARKET_API", [&] { book.market_api("get-money"); }},
      {"TELEGRAM", [&] { notify::tg_call(token, "getMe"); }},
      {"RELAY", [&] { notify::relay_call("GET", "/status?code=rlSecretLinkCode", nullptr, "rlSecretLinkCode"); }},
  };
  for (const auto& c : cases) {
    FakeHttp other;
    other.on("/x", Answer{200, "{\"ok\": true}"});
    FakeHttp home;
    // Every path of the service sends the request on to the other host;
    // "localhost" is the same machine under another name.
    for (const char* path : {"/v2/free/items", "/v1/prices", "/api/v1/listings", "/api/v2/get-money",
                             "/bot918273645:AAsecretTgToken-Q7x_Lm/getMe", "/status"})
      home.on(path, [&](const test::SeenRequest&) {
        return Answer{302, "", {{"Location", "http://localhost:" + std::to_string(other.port()) + "/x"}}};
      });
    ScopedUrl at(c.service, home.url());
    clock.sleep(86400);  // past every cached answer
    std::string message = message_of(c.call);
    EXPECT_GT(home.requests().size(), 0u) << c.service;
    EXPECT_EQ(other.requests().size(), 0u) << c.service << " followed the redirect";
    EXPECT_NE(message.find("переадресация на другой адрес отклонена (http://localhost:" +
                           std::to_string(other.port()) + ")"),
              std::string::npos)
        << c.service << ": " << message;
  }
}

TEST(KeyedRedirects, ARedirectInsideTheOriginIsFollowedAndOneOutOfItIsNot) {
  FakeHttp home, other;
  home.on("/a", Answer{302, "", {{"Location", "/b?x=1"}}});
  home.on("/b", Answer{200, "here"});
  home.on("/away", Answer{307, "", {{"Location", other.url() + "/b"}}});
  home.on("/tls", Answer{301, "", {{"Location", "https://127.0.0.1:" + std::to_string(home.port()) + "/b"}}});
  other.on("/b", Answer{200, "there"});
  HttpRequest req;
  req.keep_origin = true;
  req.url = home.url() + "/a";
  req.headers = {{"x-api-key", "k"}};
  EXPECT_EQ(http_send(req).body, "here");
  EXPECT_EQ(home.requests().back().header("x-api-key"), "k");
  for (const char* path : {"/away", "/tls"}) {
    req.url = home.url() + path;
    EXPECT_THROW(http_send(req), RedirectRefused) << path;
  }
  EXPECT_EQ(other.requests().size(), 0u);
  // Without a secret the plain download still goes wherever it is sent.
  EXPECT_EQ(http_get(home.url() + "/away"), "there");
}

TEST(KeyedRedirects, OriginsAndLocations) {
  struct Case {
    const char* url;
    const char* origin;
  } origins[] = {
      {"https://Market.CSGO.com/api/v2/x?key=1", "https://market.csgo.com:443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"HTTP://localhost/x", "http://localhost:80"},
      {"https://user:pw@host:443/x", "https://host:443"},
      {"http://[::1]:81/", "http://[::1]:81"},
      {"/relative", ""},
      {"host/x", ""},
  };
  for (const auto& c : origins) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
  // https and http of one host are two origins.
  EXPECT_NE(url_origin("https://a.example/"), url_origin("http://a.example:443/"));

  struct Loc {
    const char* base;
    const char* location;
    const char* to;
  } locations[] = {
      {"http://h:1/a/b?q", "/c", "http://h:1/c"},
      {"http://h:1/a/b?q", "c?d", "http://h:1/a/c?d"},
      {"http://h:1/a/b", "?z", "http://h:1/a/b?z"},
      {"https://h/a", "//other/x", "https://other/x"},
      {"https://h/a", "http://h/a#frag", "http://h/a"},
      {"http://h", "x", "http://h/x"},
  };
  for (const auto& c : locations) EXPECT_EQ(resolve_location(c.base, c.location), c.to) << c.location;
}

}  // namespace
}  // namespace orv
