/*
 * Builds one signed manifest and one installer in memory at setup and serves both from the
 * "update" and "update_mirror" services. The order matters: the installer's bytes give the size
 * and hash, those go into the manifest, and the key signs the manifest's canonical form. Requests
 * then only read the finished strings. Faults are applied to a parsed copy of an answer, so the
 * stored document stays intact for the next request.
 */
#include "sim/update_site.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

#include "core/updater/canonical.h"
#include "core/updater/hex.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "sim/rng.h"
#include "sim/simulator.h"

namespace orv::sim {

using server::Reply;
using server::Request;

struct SigningKey::Impl {
  // Owned here and shared by copies of a SigningKey. It may still be null when a factory throws,
  // which EVP_PKEY_free accepts.
  EVP_PKEY* key = nullptr;
  ~Impl() { EVP_PKEY_free(key); }
};

SigningKey SigningKey::generate() {
  SigningKey k;
  k.impl_ = std::make_shared<Impl>();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  bool ok = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &k.impl_->key) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) throw std::runtime_error("could not make an Ed25519 key");
  return k;
}

SigningKey SigningKey::from_pem(const std::filesystem::path& file) {
  SigningKey k;
  k.impl_ = std::make_shared<Impl>();
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read the key file " + file.string());
  k.impl_->key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  // A readable key of another type, such as RSA, is refused too; Impl frees it as the exception
  // unwinds.
  if (!k.impl_->key || EVP_PKEY_get_id(k.impl_->key) != EVP_PKEY_ED25519)
    throw std::runtime_error(file.string() + " holds no Ed25519 private key");
  return k;
}

std::string SigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  size_t len = sig.size();
  // The digest stays null because Ed25519 does its own hashing and takes the message in one call.
  // `len` goes in as the buffer's capacity and comes back as the bytes written.
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->key) == 1 &&
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || len != 64) throw std::runtime_error("Ed25519 signing failed");
  return sig;
}

updater::PublicKey SigningKey::public_key() const {
  updater::PublicKey out{};
  size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(impl_->key, out.data(), &len) != 1 || len != out.size())
    throw std::runtime_error("no public key");
  return out;
}

std::string SigningKey::public_hex() const {
  auto k = public_key();
  return updater::to_hex(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
}

Json signed_manifest(const Json& manifest, const SigningKey& key) {
  // The signature covers the canonical form of `m` alone, so a verifier must canonicalize `m`
  // again rather than use the text it received.
  return {{"m", manifest}, {"sig", updater::to_hex(key.sign(updater::canonical(manifest)))}};
}

Json manifest_for(const std::string& version, const std::string& notes, std::string_view installer,
                  const std::string& file) {
  updater::Sha256 sha;
  sha.update(installer);
  return {{"version", version},
          {"notes", notes},
          {"size", installer.size()},
          {"file", file},
          {"sha256", sha.hex_digest()}};
}

namespace {

// Made-up installer bytes: the same for the same version.
std::string made_up_installer(const std::string& version) {
  // The seed is fixed at 0, not Options::seed, so changing the world leaves the installer's hash
  // alone.
  Rng rng(0, "installer " + version);
  std::string out(600000, '\0');
  for (char& c : out) c = static_cast<char>(rng.next() & 0xff);
  return out;
}

// Percent-decoding of a path ("+" stays as it is).
std::string path_decode(std::string_view s) { return url_decode(replace_all(s, "+", "%2B")); }

Reply json_body(const std::string& text) {
  Reply r;
  r.content_type = "application/json; charset=utf-8";
  r.body = text;
  return r;
}

}  // namespace

std::string add_update_site(Simulator& sim) {
  const Options& o = sim.options();
  SigningKey key = o.update_key_pem.empty() ? SigningKey::generate() : SigningKey::from_pem(o.update_key_pem);
  // Shared, so that copies of the handler in both services refer to one buffer.
  auto installer =
      std::make_shared<std::string>(o.installer.empty() ? made_up_installer(o.update_version) : o.installer);
  std::string file = "files/Orvane Setup " + o.update_version + ".exe";
  auto document = std::make_shared<std::string>(
      dump_compact(signed_manifest(manifest_for(o.update_version, o.update_notes, *installer, file), key)));

  auto handle = [installer, document, file](const Request&, std::string_view path) {
    if (path == "/update.json") return json_body(*document);
    // "/files/Orvane%20Setup%201.0.1.exe" decodes to the name in the manifest.
    if (path_decode(path) == "/" + file) {
      Reply r;
      r.content_type = "application/octet-stream";
      r.body = *installer;
      return r;
    }
    Reply r = json_body("{\"error\":\"not found\"}");
    r.status = 404;
    return r;
  };
  auto signer = std::make_shared<SigningKey>(key);
  auto alter = [signer](Reply& r, std::string_view path, const Fault& f) {
    // Installer and 404 answers pass through unchanged.
    if (path != "/update.json" || !(f.bad_sig || f.changed || !f.shape.empty())) return;
    Json doc = parse_json(r.body);
    // Other shapes: the manifest as a list, without its signature, or
    // signed without the installer's name.
    if (f.shape == "list") doc = Json::array({doc});
    if (f.shape == "unsigned") doc.erase("sig");
    if (f.shape == "no_file") {
      doc["m"].erase("file");
      // Signed again, so the signature is valid and the absent name is the only defect.
      doc = signed_manifest(doc["m"], *signer);
    }
    // A shape takes precedence: bad_sig and changed are ignored when one is set.
    if (!f.shape.empty()) {
      r.body = dump_compact(doc);
      return;
    }
    if (f.bad_sig) {
      std::string sig = doc["sig"].get<std::string>();
      // The digit always changes yet stays hexadecimal: "a3..." becomes "03...", "03..." becomes
      // "13...".
      sig[0] = sig[0] == '0' ? '1' : '0';
      doc["sig"] = sig;
    }
    // The old signature is kept, so 600000 becomes 600001 under a signature made for 600000.
    if (f.changed) doc["m"]["size"] = doc["m"]["size"].get<long long>() + 1;
    r.body = dump_compact(doc);
  };
  sim.add_service({"update", "UPDATE", handle, alter});
  sim.add_service({"update_mirror", "UPDATE_MIRROR", handle, alter});
  return key.public_hex();
}

}  // namespace orv::sim
