#include "server/http_server.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>
#include <ctime>
#include <system_error>

#include "core/util/clock.h"
#include "core/util/gzip.h"
#include "core/util/json.h"
#include "core/util/strings.h"
#include "server/socket.h"

namespace orv::server {

namespace {

using sock::Socket;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using SteadyClock = std::chrono::steady_clock;

// How often a waiting read looks whether the accept loop wants its place.
constexpr int kEvictCheckMs = 100;

// The end of the headers in buf (just past the blank line), or npos.
size_t head_end_of(const std::string& buf) {
  size_t end = buf.find("\r\n\r\n");
  size_t lf = buf.find("\n\n");
  if (end != std::string::npos && (lf == std::string::npos || end + 2 <= lf)) return end + 4;
  return lf != std::string::npos ? lf + 2 : std::string::npos;
}

// Reading one request against one deadline for all of it: a client that
// sends a byte now and then cannot hold its connection past the deadline,
// and the accept loop can take the place of a connection still waiting.
class RequestReader {
 public:
  enum class Outcome { ok, closed, timed_out, evicted, too_large };

  RequestReader(Socket fd, SteadyClock::time_point deadline, const std::atomic<bool>& evict)
      : fd_(fd), deadline_(deadline), evict_(evict) {}

  // Reads into buf until it holds the end of the headers (head_end set).
  Outcome head(std::string& buf, size_t max_bytes, size_t& head_end) {
    for (;;) {
      head_end = head_end_of(buf);
      if (head_end != std::string::npos) return head_end > max_bytes ? Outcome::too_large : Outcome::ok;
      if (buf.size() > max_bytes) return Outcome::too_large;
      Outcome o = some(buf, 8192);
      if (o != Outcome::ok) return o;
    }
  }

  // Reads until buf holds `want` bytes.
  Outcome body(std::string& buf, size_t want) {
    while (buf.size() < want) {
      Outcome o = some(buf, std::min<size_t>(65536, want - buf.size()));
      if (o != Outcome::ok) return o;
    }
    return Outcome::ok;
  }

 private:
  Outcome some(std::string& buf, size_t at_most) {
    char chunk[65536];
    for (;;) {
      if (evict_.load()) {
        // Evicted before its thread read anything: what has already arrived
        // tells a partial request (answered 408) from an idle connection.
        if (buf.empty()) {
          long n = sock::recv_some(fd_, chunk, sizeof chunk, 0);
          if (n > 0) buf.append(chunk, static_cast<size_t>(n));
        }
        return Outcome::evicted;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now()).count();
      if (left <= 0) return Outcome::timed_out;
      long n = sock::recv_some(fd_, chunk, std::min(at_most, sizeof chunk),
                               static_cast<int>(std::min<long long>(left, kEvictCheckMs)));
      if (n == sock::kTimedOut) continue;
      if (n <= 0) return Outcome::closed;
      buf.append(chunk, static_cast<size_t>(n));
      return Outcome::ok;
    }
  }

  Socket fd_;
  SteadyClock::time_point deadline_;
  const std::atomic<bool>& evict_;
};

std::string http_date() {
  // RFC 7231 date in GMT, e.g. "Sun, 20 Dec 2026 10:00:00 GMT".
  std::time_t t = static_cast<std::time_t>(orv::clock().now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

void write_reply(Socket fd, const Reply& r) {
  std::string head = "HTTP/1.0 " + std::to_string(r.status) + " " + status_reason(r.status) + "\r\n";
  head += "Server: Orvane\r\nDate: " + http_date() + "\r\n";
  if (!r.content_type.empty()) head += "Content-Type: " + r.content_type + "\r\n";
  for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
  const std::string& body = r.bytes();
  head += "Content-Length: " + std::to_string(std::max(body.size(), r.announced_length)) + "\r\n\r\n";
  if (sock::send_all(fd, head)) sock::send_all(fd, body);
}

Reply plain_error(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  r.body = dump_compact(Json{{"error", message}});
  return r;
}

void close_gracefully(Socket fd) {
  sock::shutdown_write(fd);
  // Drain what the client still sends, briefly, so the reply is not cut off
  // by a reset when unread request bytes remain.
  char sink[4096];
  for (int i = 0; i < 16; ++i)
    if (sock::recv_some(fd, sink, sizeof sink, 50) <= 0) break;
  sock::close_socket(fd);
}

}  // namespace

std::string Request::header(std::string_view name) const {
  std::string want = lower(name);
  for (const auto& [k, v] : headers)
    if (k == want) return v;
  return "";
}

bool Request::has_header(std::string_view name) const {
  std::string want = lower(name);
  for (const auto& [k, v] : headers)
    if (k == want) return true;
  return false;
}

std::optional<std::string> Request::query_value(std::string_view name) const {
  auto all = query_values(name);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<std::string> Request::query_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const std::string& pair : split(query, "&")) {
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = url_decode(pair.substr(0, eq));
    if (key != name) continue;
    if (eq == std::string::npos) continue;
    std::string value = url_decode(pair.substr(eq + 1));
    if (!value.empty()) out.push_back(std::move(value));
  }
  return out;
}

const std::string& PreparedBody::gzipped() const {
  std::call_once(once_, [this] { gzipped_ = gzip_compress(*plain_, 1); });
  return gzipped_;
}

const char* status_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
  }
}

HttpServer::HttpServer(Handler handler, ServerLimits limits)
    : shared_(std::make_shared<Shared>()) {
  shared_->handler = std::move(handler);
  shared_->limits = limits;
}

HttpServer::~HttpServer() {
  stop();
  if (accept_thread_.joinable()) accept_thread_.join();
}

int HttpServer::bind(const std::string& host, int port) {
  listen_fd_ = sock::listen_tcp(host, port, port_);
  return port_;
}

void HttpServer::serve_forever() {
  while (!stopping_.load()) {
    Socket fd = sock::kNoSocket;
    sock::AcceptResult got = sock::accept_connection(listen_fd_, fd);
    if (got != sock::AcceptResult::ok) {
      if (stopping_.load() || got == sock::AcceptResult::failed) break;
      if (got == sock::AcceptResult::busy) orv::clock().sleep(0.05);
      continue;
    }
    // At the limit, the connection that has waited longest for the rest of
    // its request makes room: idle connections cannot lock everyone out.
    if (shared_->active.load() >= shared_->limits.max_connections && !evict_oldest_reading(*shared_)) {
      write_reply(fd, plain_error(503, "Слишком много соединений"));
      close_gracefully(fd);
      continue;
    }
    shared_->active.fetch_add(1);
    auto listed = list_reading(*shared_);
    try {
      std::thread(handle_connection, shared_, fd, *listed, listed).detach();
    } catch (const std::system_error&) {
      {
        std::lock_guard<std::mutex> g(shared_->reading_mu);
        if (!(*listed)->evict.load()) shared_->reading.erase(listed);
      }
      shared_->active.fetch_sub(1);
      sock::close_socket(fd);
    }
  }
}

void HttpServer::start() {
  accept_thread_ = std::thread([this] { serve_forever(); });
}

void HttpServer::stop() {
  if (stopping_.exchange(true)) return;
  if (listen_fd_ != sock::kNoSocket) sock::close_listener(listen_fd_);
}

RequestHead parse_request_head(std::string_view head, const ServerLimits& lim) {
  RequestHead out;
  auto fail = [&out](int status, std::string message) {
    out.status = status;
    out.error = std::move(message);
    return out;
  };
  Request& req = out.request;
  size_t line_end = head.find('\n');
  std::string_view line = head.substr(0, line_end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1 ||
      line.substr(sp2 + 1).rfind("HTTP/", 0) != 0)
    return fail(400, "Неверная строка запроса");
  std::string_view version = line.substr(sp2 + 1);
  if (version != "HTTP/1.0" && version != "HTTP/1.1") return fail(505, "Версия HTTP не поддерживается");
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 1);
  while (!rest.empty()) {
    size_t e = rest.find('\n');
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 1);
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) break;
    auto colon = h.find(':');
    bool token = colon != std::string_view::npos && colon > 0 &&
                 std::all_of(h.begin(), h.begin() + static_cast<long>(colon),
                             [](char c) { return c > 32 && c < 127 && c != '"' && c != '(' && c != ')'; });
    if (!token) return fail(400, "Неверная строка заголовка");
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string name = lower(h.substr(0, colon));
    // Two Hosts, Origins or lengths make the checks of the front (and the
    // body's end) ambiguous: such a request is refused whole.
    if ((name == "host" || name == "origin" || name == "content-length") && req.has_header(name))
      return fail(400, "Повторяющийся заголовок " + name);
    req.headers.emplace_back(std::move(name), std::string(value));
  }

  if (req.method != "GET" && req.method != "POST") return fail(501, "Метод не поддерживается");
  if (req.method == "POST" && req.has_header("content-length")) {
    std::string cl = req.header("content-length");
    bool digits = !cl.empty() && cl.size() <= 12 && std::all_of(cl.begin(), cl.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return fail(400, "Неверная длина тела запроса");
    out.content_length = std::stoull(cl);
    if (out.content_length > lim.max_body_bytes) return fail(413, "Тело запроса слишком велико");
  }
  return out;
}

bool HttpServer::evict_oldest_reading(Shared& shared) {
  std::lock_guard<std::mutex> g(shared.reading_mu);
  if (shared.reading.empty()) return false;
  shared.reading.front()->evict.store(true);
  shared.reading.pop_front();
  return true;
}

std::list<std::shared_ptr<HttpServer::Reading>>::iterator HttpServer::list_reading(Shared& shared) {
  std::lock_guard<std::mutex> g(shared.reading_mu);
  return shared.reading.insert(shared.reading.end(), std::make_shared<Reading>());
}

void HttpServer::handle_connection(std::shared_ptr<Shared> shared, std::intptr_t fd, std::shared_ptr<Reading> mine,
                                   std::list<std::shared_ptr<Reading>>::iterator listed) {
  struct Done {
    Shared* s;
    ~Done() { s->active.fetch_sub(1); }
  } done{shared.get()};
  const ServerLimits& lim = shared->limits;
  sock::set_no_delay(fd);

  // Listed as waiting for its request until it has it whole; the list drops
  // its entry when evicting, so the thread holds its own.
  Reading& me = *mine;
  bool still_listed = true;
  auto unlist = [&] {
    std::lock_guard<std::mutex> g(shared->reading_mu);
    if (still_listed && !me.evict.load()) shared->reading.erase(listed);
    still_listed = false;
  };
  struct AtEnd {
    std::function<void()> f;
    ~AtEnd() { f(); }
  } unlist_at_end{unlist};

  auto deadline = SteadyClock::now() + std::chrono::milliseconds(static_cast<long long>(lim.read_timeout * 1000));
  RequestReader reader(fd, deadline, me.evict);
  auto refuse = [&](int status, const std::string& message) {
    write_reply(fd, plain_error(status, message));
    close_gracefully(fd);
  };

  std::string buf;
  size_t head_end = 0;
  switch (reader.head(buf, lim.max_header_bytes, head_end)) {
    case RequestReader::Outcome::ok:
      break;
    case RequestReader::Outcome::too_large:
      return refuse(431, "Заголовки запроса слишком велики");
    case RequestReader::Outcome::timed_out:
    case RequestReader::Outcome::evicted:
      // Nothing sent at all: an idle connection is simply closed.
      if (buf.empty()) return sock::close_socket(fd);
      return refuse(408, "Запрос не пришёл целиком вовремя");
    case RequestReader::Outcome::closed:
      return sock::close_socket(fd);
  }

  RequestHead parsed = parse_request_head(std::string_view(buf.data(), head_end), lim);
  if (parsed.status != 0) return refuse(parsed.status, parsed.error);
  Request req = std::move(parsed.request);
  if (req.method == "POST") {
    req.body = buf.substr(head_end, parsed.content_length);
    switch (reader.body(req.body, parsed.content_length)) {
      case RequestReader::Outcome::ok:
        break;
      case RequestReader::Outcome::closed:
        return sock::close_socket(fd);
      default:
        return refuse(400, "Тело запроса короче, чем указано в Content-Length");
    }
  }
  unlist();

  Reply reply;
  try {
    reply = shared->handler(req);
  } catch (...) {
    // The handler maps its own failures; anything that still escapes gets
    // the unexpected failure's reply.
    reply = plain_error(500, "Внутренняя ошибка программы");
  }
  if (!reply.drop) write_reply(fd, reply);
  close_gracefully(fd);
}

}  // namespace orv::server
