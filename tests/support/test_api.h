// The local API of an App served on a free port, without the start-up
// sequence: the test decides when the app is ready.
#pragma once

#include <memory>
#include <string>

#include "server/app.h"
#include "server/front.h"
#include "server/http_server.h"
#include "server/router.h"

namespace orv::test {

class TestApi {
 public:
  explicit TestApi(const server::Routes* routes = nullptr) : routes_(routes ? routes : &server::api_routes()) {
    // As the program serves: quick replies on the I/O threads, the rest on
    // the handler pool.
    http_ = std::make_unique<server::HttpServer>(
        [this](const server::Request& req) { return server::handle_request(app, *routes_, req); },
        server::ServerLimits{},
        [this](const server::Request& req) { return server::handle_quick_request(app, *routes_, req); });
    port_ = http_->bind("127.0.0.1", 0);
    app.port.store(port_);
    http_->start();
  }
  ~TestApi() { http_->stop(); }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  server::App app;

 private:
  const server::Routes* routes_;
  std::unique_ptr<server::HttpServer> http_;
  int port_ = 0;
};

}  // namespace orv::test
