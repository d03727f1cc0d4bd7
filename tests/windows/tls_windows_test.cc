// HTTPS through WinHTTP, under Wine: a server whose certificate the system
// does not trust is refused in the user's words before anything is sent.
// The servers are TLS servers on 127.0.0.1 (openssl s_server) that
// scripts/test-windows.sh starts from the Linux side and names here:
//   ORVN_TLS_UNTRUSTED_PORT  a self-signed certificate for 127.0.0.1
//   ORVN_TLS_TRUSTED_PORT    a certificate for 127.0.0.1 signed by a test CA
//   ORVN_TLS_TEST_CA         that CA's certificate (PEM)
// The test CA is trusted for one test's length: added to the current user's
// root store of the prefix and removed again. Wine 8.0 matches the server's
// name against the certificate's DNS names only, not its IP addresses, so
// the certificates name 127.0.0.1 both ways.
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

// The servers answer "/ok" with a whole answer of their folder's file "ok".
std::string fetch(int port) {
  HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(port) + "/ok";
  req.timeout = 20;
  HttpResponse r = http_send(req);
  return std::to_string(r.status) + " " + r.body;
}

std::string der_of(const std::string& pem) {
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
    return {};
  std::string der(size, '\0');
  ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  return der;
}

HCERTSTORE user_root_store() {
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

// The CA in the current user's root store while it lives. The store is
// closed at once, which writes it: the system's own check of a certificate
// opens the store anew.
class TrustedForATime {
 public:
  explicit TrustedForATime(const std::string& pem) : der_(der_of(pem)) {
    HCERTSTORE store = user_root_store();
    if (store == nullptr || der_.empty()) return;
    added_ = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                static_cast<DWORD>(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                nullptr) != FALSE;
    ::CertCloseStore(store, 0);
  }
  ~TrustedForATime() {
    if (!added_) return;
    HCERTSTORE store = user_root_store();
    if (store == nullptr) return;
    PCCERT_CONTEXT cert = ::CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()), static_cast<DWORD>(der_.size()));
    PCCERT_CONTEXT found =
        cert ? ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr) : nullptr;
    if (found) ::CertDeleteCertificateFromStore(found);  // frees `found`
    if (cert) ::CertFreeCertificateContext(cert);
    ::CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    ::CertCloseStore(store, 0);
  }
  bool added() const { return added_; }

 private:
  std::string der_;
  bool added_ = false;
};

bool in_root_store(const std::string& pem) {
  std::string der = der_of(pem);
  HCERTSTORE store = user_root_store();
  if (store == nullptr || der.empty()) return false;
  PCCERT_CONTEXT cert = ::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                       static_cast<DWORD>(der.size()));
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

// With the test CA in the current user's root store, its server is
// accepted and the self-signed one still refused; the CA is gone after.
// The system reads the root store once per process, at its first check of
// a certificate: this test runs in a process of its own that has checked
// none (scripts/test-windows.sh), and never after the one above.
TEST(WinHttpTls, ACertificateOfACATheSystemTrustsIsAccepted) {
  auto s = servers();
  if (!s) GTEST_SKIP() << "needs the TLS servers of scripts/test-windows.sh";
  ASSERT_FALSE(s->ca_pem.empty());
  {
    TrustedForATime ca(s->ca_pem);
    ASSERT_TRUE(ca.added()) << "the prefix's root store took no certificate";
    ASSERT_TRUE(in_root_store(s->ca_pem));
    try {
      EXPECT_EQ(fetch(s->trusted), "200 ok");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "a certificate of a trusted CA was refused: " << e.what();
    }
    expect_refused_in_words(s->untrusted);
  }
  EXPECT_FALSE(in_root_store(s->ca_pem)) << "the test CA stays trusted after the test";
}

}  // namespace
}  // namespace orv
