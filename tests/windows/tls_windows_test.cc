// HTTPS through WinHTTP, under Wine: a server whose certificate the system
// does not trust is refused in the user's words before anything is sent.
// The servers are TLS servers on 127.0.0.1 (openssl s_server) that
// scripts/test-windows.sh starts from the Linux side and names here:
//   ORVN_TLS_UNTRUSTED_PORT  a self-signed certificate for 127.0.0.1
//   ORVN_TLS_TRUSTED_PORT    a certificate for 127.0.0.1 signed by a test CA
//   ORVN_TLS_TEST_CA         that CA's certificate (PEM)
// Wine 8.0 does not accept the test CA's certificate even with the CA in the
// prefix's root store (its chain finds no issuer), so the test shows the
// refusals only; the CA's server shows that a certificate with a real issuer
// the system does not know is refused too.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "core/net/http_client.h"
#include "core/util/fs.h"
#include "support/env.h"

namespace orv {
namespace {

std::string fetch(int port) {
  HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  req.timeout = 20;
  HttpResponse r = http_send(req);
  return std::to_string(r.status);
}

bool in_root_store(const std::string& pem) {
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return false;
  DWORD size = 0;
  ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                         nullptr, nullptr);
  std::string der(size, '\0');
  ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  PCCERT_CONTEXT cert =
      ::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
  PCCERT_CONTEXT found =
      cert ? ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr) : nullptr;
  if (found) ::CertFreeCertificateContext(found);
  if (cert) ::CertFreeCertificateContext(cert);
  ::CertCloseStore(store, 0);
  return found != nullptr;
}

struct Servers {
  int untrusted = 0, trusted = 0;
  std::string ca_pem;
};

// The servers of scripts/test-windows.sh, or none outside it.
std::optional<Servers> servers() {
  auto untrusted = test::get_env("ORVN_TLS_UNTRUSTED_PORT");
  auto trusted = test::get_env("ORVN_TLS_TRUSTED_PORT");
  auto ca_file = test::get_env("ORVN_TLS_TEST_CA");
  if (!untrusted || !trusted || !ca_file) return std::nullopt;
  std::ifstream in(utf8_path(*ca_file), std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  return Servers{std::stoi(*untrusted), std::stoi(*trusted), pem.str()};
}

void expect_refused_in_words(int port) {
  try {
    std::string status = fetch(port);
    ADD_FAILURE() << "port " << port << ": an untrusted certificate was accepted (" << status << ")";
  } catch (const TransportError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(untrusted_certificate_text(), 0), 0u) << e.what();
    EXPECT_FALSE(e.timed_out());
  }
}

// Both servers while nobody the system trusts signed either certificate:
// the self-signed one and the test CA's are refused alike, in the user's
// words (WinHTTP's own code after them).
TEST(WinHttpTls, AnUntrustedCertificateIsRefusedInWords) {
  auto s = servers();
  if (!s) GTEST_SKIP() << "needs the TLS servers of scripts/test-windows.sh";
  ASSERT_FALSE(s->ca_pem.empty());
  ASSERT_FALSE(in_root_store(s->ca_pem)) << "the test CA must not be trusted here";
  expect_refused_in_words(s->untrusted);
  expect_refused_in_words(s->trusted);
}

}  // namespace
}  // namespace orv
