// Talking to a local server with exact bytes, for requests no client library
// would send.
#pragma once

#include <string>
#include <vector>

namespace orv::test {

// Sends the bytes to 127.0.0.1:port and returns what the server writes until
// one whole reply (by its Content-Length) has come, the server closes the
// connection or the time-out passes.
std::string raw_exchange(int port, const std::string& bytes, double timeout_seconds = 10);

// A connection left open after sending the bytes; read it with raw_read_all
// (everything until the server closes or the time-out passes), close it with
// raw_close.
int raw_open(int port, const std::string& bytes);
std::string raw_read_all(int fd, double timeout_seconds);
void raw_send(int fd, const std::string& bytes);
void raw_close(int fd);

// Sends the bytes one at a time, gap_seconds apart (stopping early when the
// server answers), then returns what the server writes.
std::string raw_trickle(int port, const std::string& bytes, double gap_seconds, double timeout_seconds);

struct RawReply {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive
};
RawReply parse_raw_reply(const std::string& bytes);

// Reads `count` whole replies from a kept-alive connection, in order; fewer
// when the server closes or the time-out passes first.
std::vector<RawReply> raw_read_replies(int fd, size_t count, double timeout_seconds);

// A GET with the given extra header lines ("Name: value\r\n" each).
RawReply raw_get(int port, const std::string& target, const std::string& extra_headers = "");
RawReply raw_post(int port, const std::string& target, const std::string& body,
                  const std::string& extra_headers = "");

}  // namespace orv::test
