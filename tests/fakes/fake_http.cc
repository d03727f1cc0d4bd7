#include "fakes/fake_http.h"

#include <httplib.h>

#include <chrono>

#include "core/util/gzip.h"
#include "core/util/mutex.h"

namespace orv::test {

std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

FakeHttp::FakeHttp() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen;
    seen.method = req.method;
    seen.path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
    seen.body = req.body;
    Script script;
    {
      MutexLock g(mu_);
      seen_.push_back(seen);
      auto it = scripts_.find(req.path);
      if (it != scripts_.end()) script = it->second;
    }
    Answer a = script ? script(seen) : Answer{404, "not scripted", {}, 0};
    if (a.delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(a.delay));
    res.status = a.status;
    std::string type = "application/octet-stream";
    for (const auto& [k, v] : a.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0)
        type = v;
      else
        res.set_header(k.c_str(), v);
    }
    res.set_content(a.body, type.c_str());
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttp::~FakeHttp() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeHttp::on(const std::string& path, Answer answer) {
  on(path, Script([answer](const SeenRequest&) { return answer; }));
}

void FakeHttp::on(const std::string& path, Script script) {
  MutexLock g(mu_);
  scripts_[path] = std::move(script);
}

std::string FakeHttp::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int FakeHttp::hits(const std::string& path) const {
  MutexLock g(mu_);
  int n = 0;
  for (const auto& r : seen_)
    if (r.path == path) ++n;
  return n;
}

std::vector<SeenRequest> FakeHttp::requests() const {
  MutexLock g(mu_);
  return seen_;
}

std::string gzipped(const std::string& text) { return gzip_compress(text, 6); }

}  // namespace orv::test
