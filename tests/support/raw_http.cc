#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orv::test {

namespace {

void send_bytes(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

// The length of the first whole reply in bytes, or npos while it is not all
// there (a reply without Content-Length ends with the connection).
size_t whole_reply(const std::string& bytes) {
  auto end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return std::string::npos;
  RawReply head;
  head.head = bytes.substr(0, end);
  std::string length = head.header("Content-Length");
  if (length.empty()) return std::string::npos;
  size_t total = end + 4 + std::stoull(length);
  return bytes.size() >= total ? total : std::string::npos;
}

// Reads into `buf` until it holds a whole reply; false when the server closed
// or the time-out passed first.
bool read_until_reply(int fd, std::string& buf, double timeout_seconds) {
  char chunk[65536];
  while (whole_reply(buf) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout_seconds * 1000)) <= 0) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int raw_open(int port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  send_bytes(fd, bytes);
  return fd;
}

std::string raw_read_all(int fd, double timeout_seconds) {
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout_seconds * 1000)) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void raw_send(int fd, const std::string& bytes) { send_bytes(fd, bytes); }

void raw_close(int fd) { ::close(fd); }

std::string raw_exchange(int port, const std::string& bytes, double timeout_seconds) {
  int fd = raw_open(port, bytes);
  std::string out;
  read_until_reply(fd, out, timeout_seconds);
  ::close(fd);
  return out;
}

std::vector<RawReply> raw_read_replies(int fd, size_t count, double timeout_seconds) {
  std::vector<RawReply> out;
  std::string buf;
  while (out.size() < count && read_until_reply(fd, buf, timeout_seconds)) {
    size_t n = whole_reply(buf);
    out.push_back(parse_raw_reply(buf.substr(0, n)));
    buf.erase(0, n);
  }
  return out;
}

std::string raw_trickle(int port, const std::string& bytes, double gap_seconds, double timeout_seconds) {
  int fd = raw_open(port, "");
  std::string out;
  for (char c : bytes) {
    send_bytes(fd, std::string(1, c));
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(gap_seconds * 1000)) > 0) break;  // the server answered
  }
  read_until_reply(fd, out, timeout_seconds);
  ::close(fd);
  return out;
}

std::string RawReply::header(const std::string& name) const {
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0) {
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      return v;
    }
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return "";
}

RawReply parse_raw_reply(const std::string& bytes) {
  RawReply r;
  auto end = bytes.find("\r\n\r\n");
  r.head = bytes.substr(0, end);
  if (end != std::string::npos) r.body = bytes.substr(end + 4);
  auto sp = r.head.find(' ');
  if (sp != std::string::npos) r.status = std::atoi(r.head.c_str() + sp + 1);
  return r;
}

RawReply raw_get(int port, const std::string& target, const std::string& extra_headers) {
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                    extra_headers + "\r\n";
  // Long enough for a slow route under the sanitizers; the test itself has a hard limit.
  return parse_raw_reply(raw_exchange(port, req, 60));
}

RawReply raw_post(int port, const std::string& target, const std::string& body,
                  const std::string& extra_headers) {
  std::string req = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n" + extra_headers + "\r\n" + body;
  // Long enough for a slow route under the sanitizers; the test itself has a hard limit.
  return parse_raw_reply(raw_exchange(port, req, 60));
}

}  // namespace orv::test
