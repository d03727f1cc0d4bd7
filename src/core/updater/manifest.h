// The signed update manifest: its reading, its verification and the
// comparison of versions.
//
// A signed manifest document is {"m": {...}, "sig": "<128 hex digits>"};
// `sig` is the Ed25519 signature of the canonical form of `m` (canonical.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/updater/crypto.h"
#include "core/util/errors.h"
#include "core/util/json.h"

namespace orv::updater {

// A manifest whose signature does not verify.
class SignatureError : public AppError {
 public:
  explicit SignatureError(const std::string& message) : AppError(message) {}
  const char* kind() const noexcept override { return "InvalidSignature"; }
};

// A document that is not a signed manifest of the expected shape.
class ManifestError : public AppError {
 public:
  explicit ManifestError(const std::string& message) : AppError(message) {}
  const char* kind() const noexcept override { return "ManifestError"; }
};

// A manifest that verified, with the fields the program uses.
struct Manifest {
  std::string version;  // dotted numbers
  std::string notes;    // "" when absent
  double size = 0;      // bytes of the installer; 0 when absent
  std::string file;     // the installer, relative to `base`
  std::string sha256;   // as signed, either case
  std::string base;     // the folder of the manifest's address (not signed)
};

// Reads and verifies a signed manifest document fetched from `address`.
// Throws ParseError for text that is not JSON, ManifestError for a missing
// `m` or `sig`, a `sig` that is not hexadecimal, or a verified manifest
// without the fields an installation needs, and SignatureError when the
// signature does not verify. Nothing of a document that fails is returned.
Manifest verify_manifest(std::string_view document, const PublicKey& key, const std::string& address);

// The folder of an address: everything up to and including the last "/"
// before its query.
std::string address_folder(const std::string& address);

// Compares dotted versions number by number: a part of digits 0-9 only is
// its number, any other part counts as 0; when one list begins the other,
// the shorter is the smaller ("1.0" < "1.0.0", "1.0.9" < "1.0.10").
// Returns <0, 0 or >0.
int compare_versions(std::string_view a, std::string_view b);
inline bool is_newer(std::string_view offered, std::string_view current) {
  return compare_versions(offered, current) > 0;
}

}  // namespace orv::updater
