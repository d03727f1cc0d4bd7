#include "server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/util/clock.h"
#include "core/util/strings.h"

namespace orv::server {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads into buf until it holds the end of the headers. Returns the offset
// just past the blank line, 0 on a closed or stalled connection, or npos when
// the headers are too large.
size_t read_headers(int fd, std::string& buf, size_t max_bytes, int timeout_ms) {
  char chunk[8192];
  for (;;) {
    size_t end = buf.find("\r\n\r\n");
    size_t lf = buf.find("\n\n");
    size_t found = end != std::string::npos ? end + 4 : lf != std::string::npos ? lf + 2 : std::string::npos;
    if (found != std::string::npos) return found > max_bytes ? std::string::npos : found;
    if (buf.size() > max_bytes) return std::string::npos;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) return 0;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    buf.append(chunk, static_cast<size_t>(n));
  }
}

bool read_exact(int fd, std::string& buf, size_t want, int timeout_ms) {
  char chunk[65536];
  while (buf.size() < want) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) return false;
    size_t left = std::min(sizeof chunk, want - buf.size());
    ssize_t n = ::recv(fd, chunk, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

std::string http_date() {
  // RFC 7231 date in GMT, e.g. "Sun, 20 Dec 2026 10:00:00 GMT".
  std::time_t t = static_cast<std::time_t>(orv::clock().now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

void write_reply(int fd, const Reply& r) {
  std::string head = "HTTP/1.0 " + std::to_string(r.status) + " " + status_reason(r.status) + "\r\n";
  head += "Server: Orvane\r\nDate: " + http_date() + "\r\n";
  if (!r.content_type.empty()) head += "Content-Type: " + r.content_type + "\r\n";
  for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  send_all(fd, head);
  send_all(fd, r.body);
}

Reply plain_error(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  r.body = "{\"error\": \"" + escaped + "\"}";
  return r;
}

void close_gracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  // Drain what the client still sends, briefly, so the reply is not cut off
  // by a reset when unread request bytes remain.
  char sink[4096];
  for (int i = 0; i < 16; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) break;
    if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  ::close(fd);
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
  for (const std::string& pair : split(query, "&")) {
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = url_decode(pair.substr(0, eq));
    if (key != name) continue;
    if (eq == std::string::npos) continue;
    std::string value = url_decode(pair.substr(eq + 1));
    if (!value.empty()) return value;
  }
  return std::nullopt;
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
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    throw std::system_error(EINVAL, std::generic_category(), "bad address " + host);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    throw std::system_error(e, std::generic_category(),
                            "cannot bind " + host + ":" + std::to_string(port));
  }
  if (::listen(fd, 128) != 0) {
    int e = errno;
    ::close(fd);
    throw std::system_error(e, std::generic_category(), "listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  return port_;
}

void HttpServer::serve_forever() {
  while (!stopping_.load()) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_.load()) break;
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
          errno == ENOBUFS || errno == ENOMEM) {
        if (errno != EINTR && errno != ECONNABORTED) orv::clock().sleep(0.05);
        continue;
      }
      break;
    }
    if (shared_->active.load() >= shared_->limits.max_connections) {
      write_reply(fd, plain_error(503, "too many connections"));
      close_gracefully(fd);
      continue;
    }
    shared_->active.fetch_add(1);
    try {
      std::thread(handle_connection, shared_, fd).detach();
    } catch (const std::system_error&) {
      shared_->active.fetch_sub(1);
      ::close(fd);
    }
  }
}

void HttpServer::start() {
  accept_thread_ = std::thread([this] { serve_forever(); });
}

void HttpServer::stop() {
  if (stopping_.exchange(true)) return;
  if (listen_fd_ >= 0) {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
  }
}

void HttpServer::handle_connection(std::shared_ptr<Shared> shared, int fd) {
  struct Done {
    Shared* s;
    ~Done() { s->active.fetch_sub(1); }
  } done{shared.get()};
  const ServerLimits& lim = shared->limits;
  int timeout_ms = static_cast<int>(lim.read_timeout * 1000);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string buf;
  size_t head_end = read_headers(fd, buf, lim.max_header_bytes, timeout_ms);
  if (head_end == 0) {
    ::close(fd);
    return;
  }
  if (head_end == std::string::npos) {
    write_reply(fd, plain_error(431, "request headers too large"));
    close_gracefully(fd);
    return;
  }

  Request req;
  std::string_view head(buf.data(), head_end);
  size_t line_end = head.find('\n');
  std::string_view line = head.substr(0, line_end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 ||
      line.substr(sp2 + 1).rfind("HTTP/", 0) != 0) {
    write_reply(fd, plain_error(400, "bad request line"));
    close_gracefully(fd);
    return;
  }
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);

  std::string_view rest = head.substr(line_end + 1);
  while (!rest.empty()) {
    size_t e = rest.find('\n');
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 1);
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) break;
    auto colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      write_reply(fd, plain_error(400, "bad header line"));
      close_gracefully(fd);
      return;
    }
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    req.headers.emplace_back(lower(h.substr(0, colon)), std::string(value));
  }

  if (req.method != "GET" && req.method != "POST") {
    write_reply(fd, plain_error(501, "Unsupported method ('" + req.method + "')"));
    close_gracefully(fd);
    return;
  }

  if (req.method == "POST") {
    std::string cl = req.header("content-length");
    size_t length = 0;
    if (!cl.empty()) {
      bool digits = std::all_of(cl.begin(), cl.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits || cl.size() > 12) {
        write_reply(fd, plain_error(400, "bad Content-Length"));
        close_gracefully(fd);
        return;
      }
      length = std::stoull(cl);
    }
    if (length > lim.max_body_bytes) {
      write_reply(fd, plain_error(413, "request body too large"));
      close_gracefully(fd);
      return;
    }
    req.body = buf.substr(head_end, length);
    if (req.body.size() < length && !read_exact(fd, req.body, length, timeout_ms)) {
      ::close(fd);
      return;
    }
  }

  Reply reply;
  try {
    reply = shared->handler(req);
  } catch (...) {
    // The handler maps its own failures; anything that still escapes closes
    // the connection without a reply, like a failing GET route.
    reply.drop = true;
  }
  if (!reply.drop) write_reply(fd, reply);
  close_gracefully(fd);
}

}  // namespace orv::server
