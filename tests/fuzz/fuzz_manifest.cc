// A signed update manifest as the update site sends it: its canonical form
// (which must read back to itself) and its verification against a key.
#include "core/updater/canonical.h"
#include "core/updater/manifest.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  std::string canon = orv::updater::canonical_text(input);
  if (orv::updater::canonical_text(canon) != canon) __builtin_trap();
  (void)orv::updater::canonical_member(input, "m");
  static const orv::updater::PublicKey key{};  // no manifest is signed with it
  (void)orv::updater::verify_manifest(input, key, "https://orvane.app/update.json?t=1");
}
