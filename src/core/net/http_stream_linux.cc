// Streaming downloads over libcurl.
#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

#include "core/net/http_stream.h"

namespace orv {

namespace {

constexpr size_t kErrorBodyLimit = 65536;

struct Transfer {
  CURL* curl = nullptr;
  const std::function<void(const HttpResponse&)>* on_head = nullptr;
  const std::function<void(std::string_view)>* on_data = nullptr;
  HttpResponse head;  // headers of the answer being received
  bool head_sent = false;
  bool failed_status = false;
  std::string error_body;
  std::exception_ptr thrown;

  int status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<int>(code);
  }
  // The headers of the final answer are complete once its body begins.
  void begin_body() {
    if (head_sent || failed_status) return;
    head.status = status();
    if (head.status < 200 || head.status > 299) {
      failed_status = true;
      return;
    }
    head_sent = true;
    (*on_head)(head);
  }
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer begins (after a redirect): keep only the last one's headers.
    t->head.headers.clear();
    auto first = line.find(' ');
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    t->head.reason = second == std::string_view::npos ? "" : std::string(line.substr(second + 1));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  try {
    t->begin_body();
    if (t->failed_status) {
      if (t->error_body.size() < kErrorBodyLimit)
        t->error_body.append(data, std::min(len, kErrorBodyLimit - t->error_body.size()));
      return len;
    }
    (*t->on_data)(std::string_view(data, len));
    return len;
  } catch (...) {
    // Exceptions must not cross libcurl; it aborts the transfer on a short count.
    t->thrown = std::current_exception();
    return 0;
  }
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void http_stream(const StreamRequest& request, const std::function<void(const HttpResponse& head)>& on_head,
                 const std::function<void(std::string_view piece)>& on_data) {
  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw TransportError("curl_easy_init failed", false);
  CURL* h = curl.get();
  Transfer t;
  t.curl = h;
  t.on_head = &on_head;
  t.on_data = &on_data;

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout * 1000));
  // No whole-transfer limit: a large file on a slow line may take long, but
  // read_timeout seconds without a byte end it.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(request.read_timeout < 1 ? 1 : request.read_timeout));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1");

  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, curl_slist_free_all);
  for (const auto& [k, v] : request.headers) {
    std::string line = k + ": " + v;
    list.reset(curl_slist_append(list.release(), line.c_str()));
  }
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(h);
  if (t.thrown) std::rethrow_exception(t.thrown);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    throw TransportError(reason, rc == CURLE_OPERATION_TIMEDOUT);
  }
  t.begin_body();  // an answer without a body
  if (t.failed_status)
    throw HttpError(t.head.status, t.head.reason, std::move(t.head.headers), std::move(t.error_body));
}

}  // namespace orv
