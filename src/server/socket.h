// The socket calls of the local server, behind one small interface: POSIX
// sockets on Linux (socket_linux.cc) and Winsock on Windows
// (socket_windows.cc). Request parsing, limits and replies stay in
// http_server.cc, the same on both systems.
//
// Thread safety: every function may be called from any thread; one socket is
// used by one thread at a time, except close_listener, which may be called
// while another thread waits in accept_connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::server::sock {

// A socket handle (a file descriptor on Linux, a SOCKET on Windows).
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Binds host:port (0 = any free port) and listens, the port reserved for this
// process alone. Returns the socket and stores the bound port. Throws
// std::system_error when the address cannot be bound.
Socket listen_tcp(const std::string& host, int port, int& bound_port);

enum class AcceptResult { ok, again, busy, failed };
// Waits for one connection. `again`: an interrupted call or a connection
// aborted before it was taken (try again at once); `busy`: no descriptors or
// memory left for now (pause, then try again); `failed` ends the accept loop
// (the listener was closed).
AcceptResult accept_connection(Socket listener, Socket& out);

// Waits up to timeout_ms for bytes and reads what is there, at most len.
// Returns the count read, 0 when the peer closed, kTimedOut when nothing
// came in time, kFailed when the connection broke.
inline constexpr long kTimedOut = -1;
inline constexpr long kFailed = -2;
long recv_some(Socket s, char* buf, size_t len, int timeout_ms);
// Writes all bytes; false when the peer went away.
bool send_all(Socket s, std::string_view data);

void set_no_delay(Socket s);
// Ends our side of the stream (the peer reads end of file), keeps reading open.
void shutdown_write(Socket s);
void close_socket(Socket s);
// Stops a listener so that a thread waiting in accept_connection returns.
void close_listener(Socket s);

}  // namespace orv::server::sock
