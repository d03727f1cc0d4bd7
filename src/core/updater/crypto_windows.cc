// Ed25519 and SHA-256 on libgcrypt (Debian's libgcrypt-mingw-w64-dev).
#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

#include "core/updater/crypto.h"
#include "core/updater/hex.h"

namespace orv::updater {

namespace {

// The library wants its version check before any other call; the updater
// keeps no secrets, so secure memory stays off.
void init_gcrypt() {
  static std::once_flag once;
  // If the version check throws, the flag stays unset and the next caller tries again; otherwise
  // later callers go straight through.
  std::call_once(once, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) throw std::runtime_error("libgcrypt is too old");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// Owns one S-expression, so that each early return in ed25519_verify releases whatever was built
// by then; releasing null does nothing.
struct Sexp {
  gcry_sexp_t p = nullptr;
  ~Sexp() { gcry_sexp_release(p); }
};

}  // namespace

bool ed25519_verify(const PublicKey& key, std::string_view message, const Signature& sig) {
  init_gcrypt();
  Sexp k, s, d;
  // Each %b consumes two arguments, an int length and then a pointer, which is why the size is
  // cast.
  if (gcry_sexp_build(&k.p, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0)
    return false;
  // The 64 signature bytes are two halves: r is bytes 0 to 31 and s is bytes 32 to 63.
  if (gcry_sexp_build(&s.p, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, sig.data(), 32,
                      sig.data() + 32) != 0)
    return false;
  if (gcry_sexp_build(&d.p, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  // Any nonzero code, whether a wrong signature or an error in the library, counts as not
  // verified.
  return gcry_pk_verify(s.p, d.p, k.p) == 0;
}

struct Sha256::Impl {
  gcry_md_hd_t h = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  init_gcrypt();
  if (gcry_md_open(&impl_->h, GCRY_MD_SHA256, 0) != 0) throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { gcry_md_close(impl_->h); }

void Sha256::update(std::string_view bytes) { gcry_md_write(impl_->h, bytes.data(), bytes.size()); }

std::string Sha256::hex_digest() {
  // Reading finalizes the hash. The 32 bytes belong to the handle, so they are turned into text
  // here, before the destructor closes it.
  const unsigned char* digest = gcry_md_read(impl_->h, GCRY_MD_SHA256);
  if (digest == nullptr) throw std::runtime_error("SHA-256 failed");
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), 32));
}

}  // namespace orv::updater
