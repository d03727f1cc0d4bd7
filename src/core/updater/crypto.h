// The two cryptographic operations of the updater: Ed25519 signature
// verification and SHA-256. crypto_linux.cc implements them on OpenSSL,
// crypto_windows.cc on libgcrypt.
//
// Thread safety: every function may be called from any thread; one Sha256
// object belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orv::updater {

using PublicKey = std::array<uint8_t, 32>;
using Signature = std::array<uint8_t, 64>;

// True when sig is a valid Ed25519 signature of message under key.
bool ed25519_verify(const PublicKey& key, std::string_view message, const Signature& sig);

// SHA-256 fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits. Call once, after the
  // last update.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::updater
