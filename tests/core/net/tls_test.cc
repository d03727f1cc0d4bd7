// The HTTPS client refuses a server whose certificate the system does not
// trust, with a text a user can act on, before anything is sent: a TLS
// server on 127.0.0.1 with a self-signed certificate (openssl s_server).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "core/net/http_client.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

TEST(Https, ASelfSignedCertificateIsRefusedInWordsForAUser) {
  test::Sandbox box;
  const std::string dir = box.root().string();
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + dir + "/key.pem' -out '" + dir +
                           "/cert.pem' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const int port = free_port();
  test::Child server("/usr/bin/openssl",
                     {"s_server", "-quiet", "-www", "-accept", std::to_string(port), "-cert", dir + "/cert.pem",
                      "-key", dir + "/key.pem"});
  ASSERT_TRUE(test::wait_for([&] { return accepts(port); }, 10));

  for (bool keyed : {false, true}) {
    HttpRequest req;
    req.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    req.keep_origin = keyed;
    req.timeout = 10;
    try {
      http_send(req);
      ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const TransportError& e) {
      EXPECT_EQ(std::string(e.what()), untrusted_certificate_text());
      EXPECT_FALSE(e.timed_out());
    }
  }
}

}  // namespace
}  // namespace orv
