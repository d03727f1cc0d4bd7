// An in-process HTTP server on 127.0.0.1 and port 0 with scripted answers,
// for testing what crosses the network for real: redirects, status codes,
// compressed bodies, slow answers. Built on cpp-httplib, independent of the
// program's own server.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/util/mutex.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace orv::test {

struct Answer {
  Answer(int status = 200, std::string body = "", std::vector<std::pair<std::string, std::string>> headers = {},
         double delay = 0)
      : status(status), body(std::move(body)), headers(std::move(headers)), delay(delay) {}
  int status = 200;
  std::string body;
  // Sent as is. Without a Content-Type the answer is "application/octet-stream",
  // which the library never compresses.
  std::vector<std::pair<std::string, std::string>> headers;
  double delay = 0;  // seconds of real time before answering
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without '?'
  std::map<std::string, std::string> headers;  // as the library keeps them
  std::string body;
  std::string header(const std::string& name) const;
};

class FakeHttp {
 public:
  using Script = std::function<Answer(const SeenRequest&)>;

  FakeHttp();
  ~FakeHttp();

  // Answers GET and POST of the path (query ignored) with a fixed answer or a
  // script. Unscripted paths answer 404.
  void on(const std::string& path, Answer answer);
  void on(const std::string& path, Script script);

  // "http://127.0.0.1:<port>"
  std::string url() const;
  int port() const { return port_; }

  int hits(const std::string& path) const;
  std::vector<SeenRequest> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable Mutex mu_;  // guards the scripts and the requests seen
  std::map<std::string, Script> scripts_ GUARDED_BY(mu_);
  std::vector<SeenRequest> seen_ GUARDED_BY(mu_);
};

// gzip of a text, for scripted compressed bodies.
std::string gzipped(const std::string& text);

}  // namespace orv::test
