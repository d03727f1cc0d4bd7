#include "server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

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

std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: h\r\n" + extra + "\r\n";
}

// HTTP/1.1 keeps the connection for the next request; HTTP/1.0 is answered
// in its own version and closed unless it asks to be kept.
TEST(HttpServer, KeepsHttp11ConnectionsAliveAndClosesHttp10Ones) {
  HttpServer s(echo);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  int fd = test::raw_open(port, "POST /a/b?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
  auto first = test::raw_read_replies(fd, 1, 10);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(first[0].body, "POST /a/b ?x=1 [hello] host=h");
  EXPECT_EQ(first[0].header("Content-Length"), std::to_string(first[0].body.size()));
  EXPECT_EQ(first[0].header("Server"), "Orvane");
  test::raw_send(fd, get("/again"));
  auto second = test::raw_read_replies(fd, 1, 10);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].body, "GET /again ? [] host=h");
  test::raw_close(fd);

  // HTTP/1.0: one reply, then the server closes (raw_read_all returns at the close).
  fd = test::raw_open(port, "GET /old HTTP/1.0\r\nHost: h\r\n\r\n");
  auto old = parse_raw_reply(test::raw_read_all(fd, 10));
  test::raw_close(fd);
  EXPECT_EQ(old.head.substr(0, 15), "HTTP/1.0 200 OK");
  EXPECT_EQ(old.body, "GET /old ? [] host=h");
  // HTTP/1.1 asking to close is closed too.
  fd = test::raw_open(port, get("/bye", "Connection: close\r\n"));
  auto bye = parse_raw_reply(test::raw_read_all(fd, 10));
  test::raw_close(fd);
  EXPECT_EQ(bye.body, "GET /bye ? [] host=h");
  EXPECT_EQ(bye.header("Connection"), "close");
}

// Two requests sent in one write are answered in order; the second's bytes
// wait in the buffer while the first is answered.
TEST(HttpServer, AnswersAPipelinedPairInOrder) {
  HttpServer s([](const Request& r) {
    if (r.path == "/first")
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the second must still come second
    return echo(r);
  });
  int port = s.bind("127.0.0.1", 0);
  s.start();
  int fd = test::raw_open(port,
                          "POST /first HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc" + get("/second"));
  auto replies = test::raw_read_replies(fd, 2, 10);
  test::raw_close(fd);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].body, "POST /first ? [abc] host=h");
  EXPECT_EQ(replies[1].body, "GET /second ? [] host=h");
}

TEST(HttpServer, ServesAThousandRequestsOnOneKeptAliveConnection) {
  std::atomic<int> served{0};
  HttpServer s([&](const Request& r) {
    served.fetch_add(1);
    return echo(r);
  });
  int port = s.bind("127.0.0.1", 0);
  s.start();
  int fd = test::raw_open(port, "");
  for (int i = 0; i < 1000; ++i) {
    std::string path = "/n" + std::to_string(i);
    test::raw_send(fd,
                   i % 2 ? get(path) : "POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\nx");
    auto r = test::raw_read_replies(fd, 1, 10);
    ASSERT_EQ(r.size(), 1u) << "request " << i;
    ASSERT_EQ(r[0].body, (i % 2 ? "GET " + path + " ? []" : "POST " + path + " ? [x]") + " host=h");
  }
  test::raw_close(fd);
  EXPECT_EQ(served.load(), 1000);
}

// A chunked body is read whole; a chunked body with a Content-Length as well
// is refused, whichever comes first: a front and this server could otherwise
// disagree on where the request ends.
TEST(HttpServer, ReadsChunkedBodiesAndRefusesChunkedWithALength) {
  HttpServer s(echo);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  auto chunked = parse_raw_reply(raw_exchange(
      port,
      "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  EXPECT_EQ(chunked.body, "POST /c ? [abcde] host=h");
  const char* both[] = {
      "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: "
      "3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "POST /c HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: "
      "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
  };
  for (const char* bytes : both) {
    SCOPED_TRACE(bytes);
    auto r = parse_raw_reply(raw_exchange(port, bytes));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"Запрос отклонён: указаны и Content-Length, и Transfer-Encoding"})");
    EXPECT_EQ(r.header("Connection"), "close");
  }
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
      {"GET / HTTP/1.1\r\nX: a\x01b\r\n\r\n", 400},
      {"GET / HTTP/1.1\nHost: h\n\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1, 2\r\n\r\nx", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, 'a') +
           "\r\n0\r\n\r\n",
       413},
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
  lim.body_timeout = 0.2;
  HttpServer s(echo, lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  auto r = parse_raw_reply(raw_exchange(port, "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 5));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"Тело запроса короче, чем указано в Content-Length"})");
}

// The head's time bounds the whole head, not each read: a byte now and then
// does not keep a connection open.
TEST(HttpServer, ARequestTrickledInIsCutAtTheHeadTime) {
  ServerLimits lim;
  lim.head_timeout = 0.5;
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

// The times are per wait: a kept-alive connection may wait longer than the
// head's time for its next request; one that waits past the idle time is
// closed without a word; a request that has come whole is answered however
// long its handler takes, never 408.
TEST(HttpServer, EachWaitHasItsOwnTimeAndACompleteRequestIsNeverTimedOut) {
  ServerLimits lim;
  lim.head_timeout = 0.1;
  lim.body_timeout = 0.1;
  lim.idle_timeout = 0.6;
  HttpServer s(
      [](const Request& r) {
        if (r.path == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return echo(r);
      },
      lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  int fd = test::raw_open(port, get("/one"));
  ASSERT_EQ(test::raw_read_replies(fd, 1, 5).size(), 1u);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(300));  // longer than the head's time, within the idle time
  test::raw_send(fd, "POST /slow HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nok");
  auto slow = test::raw_read_replies(fd, 1, 5);
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_EQ(slow[0].status, 200);
  EXPECT_EQ(slow[0].body, "POST /slow ? [ok] host=h");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(test::raw_read_all(fd, 5), "");  // closed at the idle time, nothing written
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GT(took, 0.4);
  EXPECT_LT(took, 2.0);
  test::raw_close(fd);
}

// Only when every connection is being answered does a new one get 503.
TEST(HttpServer, ANewConnectionGets503WhenEveryPlaceIsBeingAnswered) {
  ServerLimits lim;
  lim.max_connections = 2;
  std::atomic<bool> release{false};
  std::atomic<int> inside{0};
  HttpServer s(
      [&](const Request& r) {
        inside.fetch_add(1);
        test::wait_for([&] { return release.load(); }, 20);
        return echo(r);
      },
      lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  int a = test::raw_open(port, get("/a"));
  int b = test::raw_open(port, get("/b"));
  ASSERT_TRUE(test::wait_for([&] { return inside.load() == 2; }, 10));
  auto busy = parse_raw_reply(raw_exchange(port, get("/c")));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, R"({"error":"Слишком много соединений"})");
  release = true;
  EXPECT_EQ(test::raw_read_replies(a, 1, 10).at(0).body, "GET /a ? [] host=h");
  EXPECT_EQ(test::raw_read_replies(b, 1, 10).at(0).body, "GET /b ? [] host=h");
  test::raw_close(a);
  test::raw_close(b);
}

// Handlers run on threads of their own, never on the I/O thread: with one
// I/O thread and several handlers held, a kept-alive client is still
// answered request after request.
TEST(HttpServer, SlowRequestsNeverHoldBackAnother) {
  ServerLimits lim;
  lim.io_threads = 1;
  std::atomic<bool> release{false};
  std::atomic<int> held{0};
  HttpServer s(
      [&](const Request& r) {
        if (r.path == "/slow") {
          held.fetch_add(1);
          test::wait_for([&] { return release.load(); }, 20);
        }
        Reply out;
        out.body = r.path;
        return out;
      },
      lim);
  int port = s.bind("127.0.0.1", 0);
  s.start();
  std::vector<int> slow;
  for (int i = 0; i < 4; ++i) slow.push_back(test::raw_open(port, get("/slow")));
  ASSERT_TRUE(test::wait_for([&] { return held.load() == 4; }, 10));
  int fast = test::raw_open(port, "");
  for (int i = 0; i < 50; ++i) {
    test::raw_send(fast, get("/fast"));
    auto r = test::raw_read_replies(fast, 1, 10);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].body, "/fast");
  }
  EXPECT_EQ(held.load(), 4);
  release = true;
  for (int fd : slow) {
    auto r = test::raw_read_replies(fd, 1, 10);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].body, "/slow");
    test::raw_close(fd);
  }
  test::raw_close(fast);
}

// A quick handler answers what it can on the I/O thread, without the
// handler; what it declines, or throws on, goes to the handler. A pipelined
// quick request still waits for the slow one before it.
TEST(HttpServer, AQuickHandlerAnswersWhatItCanAndTheHandlerTheRest) {
  std::atomic<int> handled{0};
  HttpServer s(
      [&](const Request& r) {
        handled.fetch_add(1);
        if (r.path == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return echo(r);
      },
      ServerLimits{},
      [](const Request& r) -> std::optional<Reply> {
        if (r.path == "/throws") throw std::runtime_error("declined");
        if (r.path != "/quick") return std::nullopt;
        Reply out;
        out.body = "quick " + r.query;
        return out;
      });
  int port = s.bind("127.0.0.1", 0);
  s.start();
  int fd = test::raw_open(port, get("/slow") + get("/quick?a"));
  auto replies = test::raw_read_replies(fd, 2, 10);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].body, "GET /slow ? [] host=h");
  EXPECT_EQ(replies[1].body, "quick a");
  EXPECT_EQ(handled.load(), 1);
  for (int i = 0; i < 100; ++i) {
    test::raw_send(fd, get("/quick?" + std::to_string(i)));
    auto r = test::raw_read_replies(fd, 1, 10);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].body, "quick " + std::to_string(i));
  }
  EXPECT_EQ(handled.load(), 1);
  test::raw_send(fd, get("/throws") + get("/other"));
  replies = test::raw_read_replies(fd, 2, 10);
  test::raw_close(fd);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].body, "GET /throws ? [] host=h");
  EXPECT_EQ(replies[1].body, "GET /other ? [] host=h");
  EXPECT_EQ(handled.load(), 3);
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
