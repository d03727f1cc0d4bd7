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
#include <functional>
#include <memory>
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
};

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Close the connection without writing anything.
  bool drop = false;
};

using Handler = std::function<Reply(const Request&)>;

struct ServerLimits {
  size_t max_header_bytes = 64 * 1024;
  size_t max_body_bytes = 32 * 1024 * 1024;
  int max_connections = 256;
  double read_timeout = 30.0;  // seconds without progress while reading
};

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
  struct Shared {
    Handler handler;
    ServerLimits limits;
    std::atomic<int> active{0};
  };
  static void handle_connection(std::shared_ptr<Shared> shared, int fd);

  std::shared_ptr<Shared> shared_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
};

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* status_reason(int status);

}  // namespace orv::server
