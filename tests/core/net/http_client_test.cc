#include "core/net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/util/cancel.h"

#include "core/util/gzip.h"
#include "fakes/fake_http.h"

namespace orv {
namespace {

using test::Answer;
using test::FakeHttp;

TEST(HttpGet, FollowsRedirectsAndSendsItsUserAgent) {
  FakeHttp fake;
  fake.on("/old", Answer{302, "", {{"Location", "/new"}}});
  fake.on("/new", Answer{200, "moved here"});
  EXPECT_EQ(http_get(fake.url() + "/old"), "moved here");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("User-Agent"), std::string(USER_AGENT));
}

TEST(HttpGet, CallerHeadersMergeAndReplaceTheDefaultOfTheSameName) {
  FakeHttp fake;
  fake.on("/h", Answer{200, "ok"});
  http_get(fake.url() + "/h", 5, {{"Accept-Language", "en-US"}});
  http_get(fake.url() + "/h", 5, {{"user-agent", "custom/2"}});
  auto reqs = fake.requests();
  EXPECT_EQ(reqs[0].header("User-Agent"), std::string(USER_AGENT));
  EXPECT_EQ(reqs[0].header("Accept-Language"), "en-US");
  EXPECT_EQ(reqs[1].header("User-Agent"), "custom/2");
}

TEST(HttpGet, GzipBodiesAreRecognisedByTheirMagicBytesWhateverTheHeadersSay) {
  FakeHttp fake;
  std::string text = "{\"Привет\": [1, 2, 3]}";
  fake.on("/bare", Answer{200, test::gzipped(text)});  // no Content-Encoding at all
  fake.on("/labelled", Answer{200, test::gzipped(text), {{"Content-Encoding", "gzip"}}});
  fake.on("/plain", Answer{200, "\x1f plain bytes"});
  fake.on("/mislabelled", Answer{200, "not compressed", {{"Content-Encoding", "gzip"}}});
  EXPECT_EQ(http_get(fake.url() + "/bare"), text);
  EXPECT_EQ(http_get(fake.url() + "/labelled"), text);
  EXPECT_EQ(http_get(fake.url() + "/plain"), "\x1f plain bytes");
  EXPECT_EQ(http_get(fake.url() + "/mislabelled"), "not compressed");
}

TEST(HttpGet, AnErrorStatusCarriesItsCodeHeadersAndBody) {
  FakeHttp fake;
  fake.on("/limited", Answer{429, "slow down", {{"Retry-After", "7"}}});
  fake.on("/gone", Answer{404, "no such item"});
  for (auto [path, code] : {std::pair{"/limited", 429}, std::pair{"/gone", 404}}) {
    try {
      http_get(fake.url() + path);
      FAIL() << "no error for " << path;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), code);
      EXPECT_NE(std::string(e.what()).find(std::to_string(code)), std::string::npos);
      if (code == 429) {
        EXPECT_EQ(e.body(), "slow down");
        EXPECT_EQ(find_header(e.headers(), "retry-after"), "7");
      }
    }
  }
}

TEST(HttpGet, ARefusedConnectionIsATransportErrorNotATimeout) {
  int port;
  {
    FakeHttp fake;  // take a free port, then close it
    port = fake.port();
  }
  try {
    http_get("http://127.0.0.1:" + std::to_string(port) + "/x", 5);
    FAIL();
  } catch (const TransportError& e) {
    EXPECT_FALSE(e.timed_out());
    EXPECT_STREQ(e.kind(), "URLError");
  }
}

TEST(HttpGet, ASlowAnswerEndsInATimeoutTransportError) {
  FakeHttp fake;
  fake.on("/slow", Answer{200, "late", {}, 2.0});
  try {
    http_get(fake.url() + "/slow", 0.3);
    FAIL();
  } catch (const TransportError& e) {
    EXPECT_TRUE(e.timed_out());
  }
}

TEST(HttpSend, ACancelCheckEndsARequestInFlightWithinAFractionOfASecond) {
  FakeHttp fake;
  // A service that keeps the answer back far longer than any stop may take,
  // as a hanging service or one that holds the connection does.
  fake.on("/hang", Answer{200, "late", {}, 4.0});
  fake.on("/quick", Answer{200, "quick"});
  using Steady = std::chrono::steady_clock;
  for (const char* method : {"GET", "POST"}) {
    const auto start = Steady::now();
    CancelScope cancel([&] { return Steady::now() - start > std::chrono::milliseconds(300); });
    HttpRequest req;
    req.method = method;
    req.url = fake.url() + "/hang";
    req.timeout = 30;
    EXPECT_THROW(http_send(req), Cancelled) << method;
    const double took = std::chrono::duration<double>(Steady::now() - start).count();
    EXPECT_LT(took, 1.0) << method;
  }
  // A check that does not fire changes nothing.
  CancelScope never([] { return false; });
  EXPECT_EQ(http_get(fake.url() + "/quick"), "quick");
  // A check that fired before the request sends nothing at all.
  {
    CancelScope fired([] { return true; });
    const int before = fake.hits("/quick");
    EXPECT_THROW(http_get(fake.url() + "/quick"), Cancelled);
    EXPECT_EQ(fake.hits("/quick"), before);
  }
}

TEST(Gzip, RoundTripAndDamagedInput) {
  std::string text(100000, 'x');
  std::string z = gzip_compress(text, 1);
  EXPECT_TRUE(is_gzip(z));
  EXPECT_LT(z.size(), text.size());
  EXPECT_EQ(gzip_decompress(z), text);
  EXPECT_THROW(gzip_decompress(z.substr(0, z.size() / 2)), AppError);
  EXPECT_THROW(gzip_decompress("\x1f\x8bnot really"), AppError);
}

}  // namespace
}  // namespace orv
