#include "server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>
#include <thread>

#include "core/net/http_client.h"
#include "support/raw_http.h"
#include "support/wait.h"

namespace orv::server {
namespace {

using test::parse_raw_reply;
using test::raw_exchange;

Reply echo(const Request& r) {
  Reply out;
  out.content_type = "text/plain";
  out.body = r.method + " " + r.path + " ?" + r.query + " [" + r.body + "] host=" + r.header("HOST");
  return out;
}

TEST(HttpServer, AnswersOneRequestPerConnectionInHttp10WithContentLength) {
  HttpServer s(echo);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  auto r = parse_raw_reply(raw_exchange(port, "POST /a/b?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"));
  EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, "POST /a/b ?x=1 [hello] host=h");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  // raw_exchange returned, so the server closed the connection after one reply.
}

TEST(HttpServer, MalformedAndOversizedRequestsGetAnErrorReply) {
  ServerLimits lim;
  lim.max_header_bytes = 4096;
  lim.max_body_bytes = 1000;
  HttpServer s(echo, lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  struct Case {
    std::string bytes;
    int status;
  } cases[] = {
      {"garbage\r\n\r\n", 400},
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(8000, 'a') + "\r\n\r\n", 431},
      {"POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"PUT / HTTP/1.1\r\n\r\n", 501},
      {"DELETE /api/status HTTP/1.1\r\n\r\n", 501},
      {"GET / HTTP/9.9\r\n\r\n", 505},
      {"GET / HTTP/2\r\n\r\n", 505},
      {"GET  / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nOrigin: a\r\norigin: a\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    EXPECT_EQ(parse_raw_reply(raw_exchange(port, c.bytes)).status, c.status);
  }
  // The server still answers afterwards.
  EXPECT_EQ(parse_raw_reply(raw_exchange(port, "GET / HTTP/1.1\r\n\r\n")).status, 200);
}

TEST(HttpServer, ABodyShorterThanItsLengthIsRefusedAfterTheReadTime) {
  ServerLimits lim;
  lim.read_timeout = 0.2;
  HttpServer s(echo, lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  auto r = parse_raw_reply(raw_exchange(port, "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 5));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"Тело запроса короче, чем указано в Content-Length"})");
}

// The read time bounds the whole request, not each read: a byte now and then
// does not keep a connection open.
TEST(HttpServer, ARequestTrickledInIsCutAtTheReadTime) {
  ServerLimits lim;
  lim.read_timeout = 0.5;
  HttpServer s(echo, lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  auto t0 = std::chrono::steady_clock::now();
  std::string reply = test::raw_trickle(port, "GET / HTTP/1.1\r\nX-Slow: " + std::string(40, 'a'), 0.05, 5);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(parse_raw_reply(reply).status, 408);
  EXPECT_LT(took, 1.5);
}

// Idle connections that send only part of a request once locked everyone
// out with 503: at the limit the oldest of them makes room.
TEST(HttpServer, IdleConnectionsMakeRoomForANewRequest) {
  ServerLimits lim;
  lim.max_connections = 8;
  HttpServer s(echo, lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(test::raw_open(port, "GET / HTTP/1.1\r\n"));
  for (int i = 0; i < 5; ++i) {
    auto r = parse_raw_reply(raw_exchange(port, "GET /fresh HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.rfind("GET /fresh", 0), 0u);
  }
  // The oldest idle ones were told and closed.
  EXPECT_EQ(parse_raw_reply(test::raw_read_all(idle[0], 5)).status, 408);
  for (int fd : idle) test::raw_close(fd);
}

TEST(HttpServer, ASlowRequestNeverHoldsBackAnother) {
  std::atomic<bool> release{false};
  HttpServer s([&](const Request& r) {
    if (r.path == "/slow") test::wait_for([&] { return release.load(); }, 20);
    Reply out;
    out.body = r.path;
    return out;
  });
  int port = s.bind("127.0.0.1", 0);
  s.start();
  std::string slow_reply;
  std::thread slow([&] { slow_reply = raw_exchange(port, "GET /slow HTTP/1.1\r\n\r\n", 30); });
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(parse_raw_reply(raw_exchange(port, "GET /fast HTTP/1.1\r\n\r\n")).body, "/fast");
  release = true;
  slow.join();
  EXPECT_EQ(parse_raw_reply(slow_reply).body, "/slow");
}

TEST(HttpServer, AFixedPortInUseCannotBeBound) {
  HttpServer a(echo);
  int port = a.bind("127.0.0.1", 0);
  HttpServer b(echo);
  EXPECT_THROW(b.bind("127.0.0.1", port), std::system_error);
}

TEST(HttpServer, QueryValuesAreDecodedAndEmptyOnesCountAsAbsent) {
  Request r;
  r.query = "q=%D0%90K+47&empty=&q=second&since=5&flag";
  EXPECT_EQ(r.query_value("q"), "АK 47");
  EXPECT_EQ(r.query_value("empty"), std::nullopt);
  EXPECT_EQ(r.query_value("flag"), std::nullopt);
  EXPECT_EQ(r.query_value("since"), "5");
  EXPECT_EQ(r.query_value("missing"), std::nullopt);
}

}  // namespace
}  // namespace orv::server
