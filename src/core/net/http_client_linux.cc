#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/net/http_client.h"
#include "core/util/cancel.h"
#include "core/util/errors.h"

namespace orv {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Collected {
  std::string body;
  HttpHeaders headers;
  std::string status_line;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collected*>(user);
  c->body.append(data, size * n);
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer begins (after a redirect or a 100 Continue): keep only the last.
    c->headers.clear();
    c->status_line = std::string(line);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    c->headers.emplace_back(std::string(name), std::string(value));
  }
  return size * n;
}

std::string reason_of(const std::string& status_line) {
  // "HTTP/1.1 404 Not Found" -> "Not Found"
  auto first = status_line.find(' ');
  if (first == std::string::npos) return "";
  auto second = status_line.find(' ', first + 1);
  if (second == std::string::npos) return "";
  return status_line.substr(second + 1);
}

// How often a request in flight looks at the thread's cancel check.
constexpr int kCancelPollMs = 100;

bool certificate_refused(CURLcode rc) {
  return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
         rc == CURLE_SSL_ISSUER_ERROR || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

// Runs the transfer on a multi handle, so that the thread's cancel check is
// looked at every kCancelPollMs whatever the service sends (or does not).
CURLcode perform(CURL* h) {
  if (!has_cancel_check()) return curl_easy_perform(h);
  check_cancel();
  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!multi) throw TransportError("curl_multi_init failed", false);
  curl_multi_add_handle(multi.get(), h);
  struct Detach {
    CURLM* m;
    CURL* h;
    ~Detach() { curl_multi_remove_handle(m, h); }
  } detach{multi.get(), h};
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) throw TransportError(curl_multi_strerror(mc), false);
    if (running == 0) break;
    if (cancel_requested()) throw Cancelled("Проверка остановлена");
    mc = curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr);
    if (mc != CURLM_OK) throw TransportError(curl_multi_strerror(mc), false);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) return msg->data.result;
  return CURLE_RECV_ERROR;
}

}  // namespace

HttpResponse detail::platform_send(const HttpRequest& request) {
  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw TransportError("curl_easy_init failed", false);
  CURL* h = curl.get();

  Collected got;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &got);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout * 1000));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Local fakes and the simulator never go through a proxy.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1");

  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, curl_slist_free_all);
  for (const auto& [k, v] : request.headers) {
    std::string line = k + ": " + v;
    list.reset(curl_slist_append(list.release(), line.c_str()));
  }
  // curl adds "Expect: 100-continue" to larger POSTs; no service here wants it.
  if (request.method == "POST") list.reset(curl_slist_append(list.release(), "Expect:"));
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = perform(h);
  if (rc != CURLE_OK) {
    if (certificate_refused(rc)) throw TransportError(untrusted_certificate_text(), false);
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    throw TransportError(reason, rc == CURLE_OPERATION_TIMEDOUT);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  HttpResponse out;
  out.status = static_cast<int>(status);
  out.reason = reason_of(got.status_line);
  out.headers = std::move(got.headers);
  out.body = std::move(got.body);
  return out;
}

}  // namespace orv
