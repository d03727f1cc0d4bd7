#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <system_error>

#include "core/platform/wide_windows.h"
#include "server/socket.h"

namespace orv::server::sock {

namespace {

void startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) throw std::system_error(rc, platform::windows_category(), "WSAStartup");
  });
}

SOCKET raw(Socket s) { return static_cast<SOCKET>(s); }

[[noreturn]] void fail(SOCKET s, const std::string& what) {
  int e = ::WSAGetLastError();
  if (s != INVALID_SOCKET) ::closesocket(s);
  throw std::system_error(e, platform::windows_category(), what);
}

}  // namespace

Socket listen_tcp(const std::string& host, int port, int& bound_port) {
  startup();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) fail(s, "socket");
  // On Windows SO_REUSEADDR would let another process bind our port as well;
  // the exclusive flag keeps the port ours alone.
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(static_cast<u_short>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    ::closesocket(s);
    throw std::system_error(WSAEINVAL, platform::windows_category(), "bad address " + host);
  }
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    fail(s, "cannot bind " + host + ":" + std::to_string(port));
  if (::listen(s, 128) != 0) fail(s, "listen");
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  bound_port = ::ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

AcceptResult accept_connection(Socket listener, Socket& out) {
  SOCKET s = ::accept(raw(listener), nullptr, nullptr);
  if (s != INVALID_SOCKET) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    out = static_cast<Socket>(s);
    return AcceptResult::ok;
  }
  switch (::WSAGetLastError()) {
    case WSAEINTR:
    case WSAECONNRESET:
      return AcceptResult::again;
    case WSAEMFILE:
    case WSAENOBUFS:
      return AcceptResult::busy;
    default:
      return AcceptResult::failed;
  }
}

long recv_some(Socket s, char* buf, size_t len, int timeout_ms) {
  WSAPOLLFD p{raw(s), POLLRDNORM, 0};
  int r = ::WSAPoll(&p, 1, timeout_ms);
  if (r == 0) return kTimedOut;
  if (r < 0) return kFailed;
  int want = len > 1 << 30 ? 1 << 30 : static_cast<int>(len);
  int n = ::recv(raw(s), buf, want, 0);
  return n < 0 ? kFailed : n;
}

bool send_all(Socket s, std::string_view data) {
  while (!data.empty()) {
    int chunk = data.size() > 1 << 30 ? 1 << 30 : static_cast<int>(data.size());
    int n = ::send(raw(s), data.data(), chunk, 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void set_no_delay(Socket s) {
  BOOL one = TRUE;
  ::setsockopt(raw(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void shutdown_write(Socket s) { ::shutdown(raw(s), SD_SEND); }

void close_socket(Socket s) { ::closesocket(raw(s)); }

void close_listener(Socket s) {
  ::shutdown(raw(s), SD_BOTH);
  ::closesocket(raw(s));
}

}  // namespace orv::server::sock
