// The simulated update site and its mirror: a signed update.json and the
// installer it names, under the services "update" and "update_mirror".
//
//   /update.json                    {"m": {version, notes, size, file, sha256}, "sig": hex}
//   /files/Orvane Setup <v>.exe     the installer's bytes (the path percent-encoded)
//
// Manifests are signed with an Ed25519 key made with OpenSSL when the
// simulator starts, or read from a PEM file (Options::update_key_pem); the
// real program trusts neither, only builds and tests that are given the
// public key. Fault switches of its own: bad_sig (the signature altered)
// and changed (the manifest's size changed after signing); the shapes list
// (the document inside a list), unsigned (no `sig`) and no_file (signed
// without `file`).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/updater/crypto.h"
#include "core/util/json.h"

namespace orv::sim {

class Simulator;

// An Ed25519 private key for signing manifests.
class SigningKey {
 public:
  // A new random key.
  static SigningKey generate();
  // A key from a PEM file (openssl genpkey -algorithm ed25519). Throws
  // std::runtime_error when the file holds no Ed25519 private key.
  static SigningKey from_pem(const std::filesystem::path& file);

  // The 64-byte signature of message.
  std::string sign(std::string_view message) const;
  updater::PublicKey public_key() const;
  std::string public_hex() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// {"m": manifest, "sig": hex of the signature of its canonical form}.
Json signed_manifest(const Json& manifest, const SigningKey& key);

// The manifest of an installer: version, notes, size, file, sha256.
Json manifest_for(const std::string& version, const std::string& notes, std::string_view installer,
                  const std::string& file);

// Adds the two update services to the simulator and returns the public key
// of their manifests as hexadecimal digits.
std::string add_update_site(Simulator& sim);

}  // namespace orv::sim
