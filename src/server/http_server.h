// The HTTP/1.1 server of the loopback interface, on Boost.Beast over
// Boost.Asio, the same code on Linux and Windows.
//
// A few I/O threads accept, read and write every connection asynchronously;
// connections are kept alive between requests (HTTP/1.0 clients are served
// too, and closed after their reply unless they ask to keep the connection).
// Handlers never run on the I/O threads: each complete request goes to the
// server's handler pool, and its reply is written when the handler returns,
// so a request that waits minutes on a slow service never holds back another.
// Only a quick handler, when given, answers on the I/O thread what it can
// answer at once (a stored body, the status).
// Requests are read with limits (header size, body size, a time for the
// head, one for the body and one for the wait between requests), so a
// malformed or oversized request gets an error reply and never exhausts the
// process. A request that has arrived whole is never answered 408. Nothing is
// logged per request.
//
// The server knows nothing of routes: it hands each parsed request to the
// handler and writes what the handler returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orv::server {

struct Request {
  std::string method;
  std::string target;                                        // as sent: path and query
  std::string path;                                          // target up to '?', not decoded
  std::string query;                                         // after '?', raw
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // First header of that name (case-insensitive); "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // First non-empty value of a query parameter, URL-decoded ("+" is a blank).
  std::optional<std::string> query_value(std::string_view name) const;
  // Every non-empty value of a query parameter, URL-decoded, in order.
  std::vector<std::string> query_values(std::string_view name) const;
};

// A reply body made once and sent to every reader of the same thing (a
// stored scan result), plain or gzip-compressed, without a copy per request.
class PreparedBody {
 public:
  explicit PreparedBody(std::string text)
      : size_(text.size()), plain_(std::move(text)), have_plain_(true), plain_made_(true) {}
  // A body held in its gzip form only (a large reply most readers take
  // compressed); `size` is the length of its plain form, which is made on
  // first use.
  PreparedBody(std::string gzipped, size_t size)
      : size_(size), gzipped_(std::move(gzipped)), have_gzipped_(true), gzipped_made_(true) {}
  size_t size() const { return size_; }
  // The bytes it holds now: the form it was made with, and the other form
  // once a reader has had it made.
  size_t held_bytes() const {
    size_t n = 0;
    if (ready(false)) n += plain_.size();
    if (ready(true)) n += gzipped_.size();
    return n;
  }
  const std::string& plain() const;
  // The body gzip-compressed at level 1, made on first use.
  const std::string& gzipped() const;
  // True when that form is there already: plain() or gzipped() then
  // returns at once.
  bool ready(bool gzipped) const { return (gzipped ? gzipped_made_ : plain_made_).load(std::memory_order_acquire); }

 private:
  size_t size_;
  mutable std::once_flag plain_once_, gzipped_once_;
  mutable std::string plain_, gzipped_;
  bool have_plain_ = false, have_gzipped_ = false;
  // Set once each form is there (given or made).
  mutable std::atomic<bool> plain_made_{false}, gzipped_made_{false};
};

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  // When set, sent instead of `body`: its plain form, or its gzip form when
  // `send_gzipped`.
  std::shared_ptr<const PreparedBody> prepared;
  bool send_gzipped = false;
  // The length of the plain body (not made for a prepared one that lacks it).
  size_t size() const { return prepared ? prepared->size() : body.size(); }
  // The bytes that go out as the body.
  const std::string& bytes() const {
    if (!prepared) return body;
    return send_gzipped ? prepared->gzipped() : prepared->plain();
  }
  std::vector<std::pair<std::string, std::string>> headers;
  // Close the connection without writing anything.
  bool drop = false;
  // When larger than the body: announced as its Content-Length, so the
  // answer ends early (the simulator's cut-off downloads). 0: the body's size.
  size_t announced_length = 0;
};

using Handler = std::function<Reply(const Request&)>;
// Answers a request at once on the I/O thread that read it, or declines
// (nullopt) and the request goes to the Handler on the pool. Only for replies
// made in microseconds without waiting on anything (a body made already, a
// few counters): every connection of that thread waits meanwhile.
using QuickHandler = std::function<std::optional<Reply>(const Request&)>;

struct ServerLimits {
  size_t max_header_bytes = 64 * 1024;
  size_t max_body_bytes = 32 * 1024 * 1024;
  // Connections at once, kept-alive ones included (an idle one costs a few
  // kilobytes, no thread; the limit stays well below the usual 1,024 open
  // files). At the limit, the connection that has waited longest for (the
  // rest of) its next request is closed to make room; only when every one is
  // being answered does a new one get 503.
  int max_connections = 512;
  // Seconds to receive the request line and headers, from their first byte.
  double head_timeout = 30.0;
  // Seconds to receive the body once the headers are in.
  double body_timeout = 30.0;
  // Seconds a kept-alive connection may wait for its next request.
  double idle_timeout = 60.0;
  // Threads that accept, read and write; handlers run on threads of their own.
  int io_threads = 2;
};

// The request line and headers of one request, read and checked. `status`
// is 0 for a request to serve; otherwise the reply's status with its message
// (400 for a malformed line or header, a repeated Host, Origin or
// Content-Length, a bad length, or a length together with a transfer
// encoding; 413 for a body over the limit; 431 for headers over the limit;
// 501 for a method other than GET and POST; 505 for an HTTP version other
// than 1.0 and 1.1). `complete` is false when the bytes end before the head
// does (status then 0).
struct RequestHead {
  Request request;
  bool complete = false;
  int status = 0;
  std::string error;
};
// Reads one head from the bytes with the server's own reader (any body bytes
// after it are left unread).
RequestHead parse_request_head(std::string_view bytes, const ServerLimits& limits);

class HttpServer {
 public:
  explicit HttpServer(Handler handler, ServerLimits limits = {}, QuickHandler quick = {});
  // Stops, waits for the I/O threads, then stops the handler threads (their
  // outside requests are cancelled) and joins them; their replies are
  // dropped.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0 = any free port) and listens. Returns the bound port.
  // Throws std::system_error when the address cannot be bound.
  int bind(const std::string& host, int port);
  int port() const { return port_; }

  // Serves on the calling thread (and the other I/O threads) until stop().
  void serve_forever();
  // Serves on background I/O threads of its own.
  void start();
  // Stops accepting and closes every connection.
  void stop();

  struct Core;  // the Asio side, in http_server.cc

 private:
  std::shared_ptr<Core> core_;
  int port_ = 0;
  std::vector<std::thread> threads_;
};

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* status_reason(int status);

}  // namespace orv::server
