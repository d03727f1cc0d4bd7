// A small HTTP/1.0 server for the loopback interface.
//
// One request per connection: every accepted connection gets a thread of its
// own, reads one request, writes one reply with Content-Length and closes.
// So a request that waits minutes on a slow service never holds back another.
// Requests are read with limits (header size, body size, read time-out), so a
// malformed or oversized request gets an error reply and never exhausts the
// process. Nothing is logged per request.
//
// The server knows nothing of routes: it hands each parsed request to the
// handler and writes what the handler returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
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
  std::string target;  // as sent: path and query
  std::string path;    // target up to '?', not decoded
  std::string query;   // after '?', raw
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
  explicit PreparedBody(std::string text) : plain_(std::make_shared<const std::string>(std::move(text))) {}
  const std::string& plain() const { return *plain_; }
  // The body gzip-compressed at level 1, made on first use.
  const std::string& gzipped() const;

 private:
  std::shared_ptr<const std::string> plain_;
  mutable std::once_flag once_;
  mutable std::string gzipped_;
};

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  // When set, sent instead of `body`: its plain form, or its gzip form when
  // `send_gzipped`.
  std::shared_ptr<const PreparedBody> prepared;
  bool send_gzipped = false;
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

struct ServerLimits {
  size_t max_header_bytes = 64 * 1024;
  size_t max_body_bytes = 32 * 1024 * 1024;
  // Connections at once. At the limit, the connection that has waited longest
  // for the rest of its request is closed to make room; only when every one
  // is being answered does a new one get 503.
  int max_connections = 256;
  double read_timeout = 30.0;  // seconds to receive a whole request, headers and body
};

// The request line and headers of one request, read and checked. `status`
// is 0 for a request to serve; otherwise the reply's status with its message
// (400 for a malformed line or header, a repeated Host, Origin or
// Content-Length, or a bad length; 413 for a body over the limit; 501 for a
// method other than GET and POST; 505 for an HTTP version other than 1.0
// and 1.1).
struct RequestHead {
  Request request;
  size_t content_length = 0;
  int status = 0;
  std::string error;
};
RequestHead parse_request_head(std::string_view head, const ServerLimits& limits);

class HttpServer {
 public:
  explicit HttpServer(Handler handler, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0 = any free port) and listens. Returns the bound port.
  // Throws std::system_error when the address cannot be bound.
  int bind(const std::string& host, int port);
  int port() const { return port_; }

  // Accepts connections on the calling thread until stop().
  void serve_forever();
  // Accepts connections on a background thread of its own.
  void start();
  // Stops accepting; requests in progress finish on their own threads.
  void stop();

 private:
  // What connection threads share with the server; they keep it alive, so the
  // server object may go away while a request is still being answered.
  // A connection that is still receiving its request, oldest first; the
  // accept loop may ask it to make room (`evict`).
  struct Reading {
    std::atomic<bool> evict{false};
  };
  struct Shared {
    Handler handler;
    ServerLimits limits;
    std::atomic<int> active{0};
    std::mutex reading_mu;
    std::list<std::shared_ptr<Reading>> reading;
  };
  // Asks the connection that has waited longest for its request to close;
  // false when every connection is being answered.
  static bool evict_oldest_reading(Shared& shared);
  // Lists a new connection as receiving its request, before its thread runs:
  // a burst of connections can then always make room for the next.
  static std::list<std::shared_ptr<Reading>>::iterator list_reading(Shared& shared);
  static void handle_connection(std::shared_ptr<Shared> shared, std::intptr_t fd, std::shared_ptr<Reading> mine,
                                std::list<std::shared_ptr<Reading>>::iterator listed);

  std::shared_ptr<Shared> shared_;
  std::intptr_t listen_fd_ = -1;  // a socket of server/socket.h
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
};

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* status_reason(int status);

}  // namespace orv::server
