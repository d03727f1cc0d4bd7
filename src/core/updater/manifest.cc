#include "core/updater/manifest.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/updater/canonical.h"
#include "core/updater/hex.h"
#include "core/util/strings.h"

namespace orv::updater {

namespace {

// A version becomes part of a file name ("Orvane Setup {version}.exe"), so
// it may hold only what a version needs.
bool plausible_version(const std::string& v) {
  if (v.empty() || v.size() > 64 || v.front() == '.' || v.find("..") != std::string::npos) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '_' || c == '+';
  });
}

bool hex_digest_text(const std::string& s) { return s.size() == 64 && from_hex(s).has_value(); }

// A part of a version as a number written without leading zeros ("" for 0).
std::string part_number(std::string_view part) {
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "";
  size_t nz = part.find_first_not_of('0');
  return nz == std::string_view::npos ? "" : std::string(part.substr(nz));
}

int compare_numbers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

std::string address_folder(const std::string& address) {
  // The folder of update.json: a query after the file name is no folder.
  std::string path = address.substr(0, address.find_first_of("?#"));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

Manifest verify_manifest(std::string_view document, const PublicKey& key, const std::string& address) {
  std::optional<std::string> signed_bytes = canonical_member(document, "m");
  Json doc = parse_json(document);
  const Json* m = field(doc, "m");
  const Json* sig_text = field(doc, "sig");
  if (!signed_bytes || !m) throw ManifestError("the manifest has no 'm'");
  if (!sig_text) throw ManifestError("the manifest has no 'sig'");
  std::optional<std::string> sig_bytes;
  if (sig_text->is_string()) sig_bytes = from_hex(sig_text->get_ref<const std::string&>());
  if (!sig_bytes) throw ManifestError("the manifest's 'sig' is not hexadecimal");

  Signature sig{};
  bool verified = sig_bytes->size() == sig.size();
  if (verified) {
    std::copy(sig_bytes->begin(), sig_bytes->end(), sig.begin());
    verified = ed25519_verify(key, *signed_bytes, sig);
  }
  if (!verified) throw SignatureError("the manifest's signature does not verify");

  // Signed by the maker, but still read for its shape before anything of it
  // is kept.
  if (!m->is_object()) throw ManifestError("the manifest is not an object");
  Manifest out;
  auto version = as_text(field(*m, "version"));
  if (!version || !plausible_version(*version)) throw ManifestError("the manifest has no usable 'version'");
  out.version = *version;
  out.notes = as_text(field(*m, "notes")).value_or("");
  const Json* size = field(*m, "size");
  if (size && !size->is_null()) {
    if (!size->is_number() || !std::isfinite(size->get<double>()) || size->get<double>() < 0)
      throw ManifestError("the manifest's 'size' is not a number of bytes");
    out.size = size->get<double>();
  }
  auto file = as_text(field(*m, "file"));
  if (!file || file->empty()) throw ManifestError("the manifest has no 'file'");
  out.file = *file;
  auto sha = as_text(field(*m, "sha256"));
  if (!sha || !hex_digest_text(*sha)) throw ManifestError("the manifest has no usable 'sha256'");
  out.sha256 = *sha;
  out.base = address_folder(address);
  return out;
}

int compare_versions(std::string_view a, std::string_view b) {
  std::vector<std::string> pa, pb;
  for (const std::string& p : split(a, ".")) pa.push_back(part_number(p));
  for (const std::string& p : split(b, ".")) pb.push_back(part_number(p));
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (int c = compare_numbers(pa[i], pb[i])) return c;
  return pa.size() < pb.size() ? -1 : pa.size() > pb.size() ? 1 : 0;
}

}  // namespace orv::updater
