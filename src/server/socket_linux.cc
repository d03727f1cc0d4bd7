#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "server/socket.h"

namespace orv::server::sock {

Socket listen_tcp(const std::string& host, int port, int& bound_port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // Lets a restarted program take its fixed port back at once; Linux still
  // refuses a second listener on a port in use.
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
    throw std::system_error(e, std::generic_category(), "cannot bind " + host + ":" + std::to_string(port));
  }
  if (::listen(fd, 128) != 0) {
    int e = errno;
    ::close(fd);
    throw std::system_error(e, std::generic_category(), "listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound_port = ntohs(addr.sin_port);
  return fd;
}

AcceptResult accept_connection(Socket listener, Socket& out) {
  int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    out = fd;
    return AcceptResult::ok;
  }
  switch (errno) {
    case EINTR:
    case ECONNABORTED:
      return AcceptResult::again;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptResult::busy;
    default:
      return AcceptResult::failed;
  }
}

long recv_some(Socket s, char* buf, size_t len, int timeout_ms) {
  for (;;) {
    pollfd p{static_cast<int>(s), POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return kTimedOut;
    if (r < 0) return kFailed;
    ssize_t n = ::recv(static_cast<int>(s), buf, len, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? kFailed : static_cast<long>(n);
  }
}

bool send_all(Socket s, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void set_no_delay(Socket s) {
  int one = 1;
  ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void shutdown_write(Socket s) { ::shutdown(static_cast<int>(s), SHUT_WR); }

void close_socket(Socket s) { ::close(static_cast<int>(s)); }

void close_listener(Socket s) {
  ::shutdown(static_cast<int>(s), SHUT_RDWR);
  ::close(static_cast<int>(s));
}

}  // namespace orv::server::sock
