#include "core/updater/manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/updater/canonical.h"
#include "core/updater/hex.h"
#include "core/util/fs.h"
#include "sim/update_site.h"
#include "support/sandbox.h"

namespace orv::updater {
namespace {

namespace fs = std::filesystem;

int sh(const std::string& command) { return std::system(command.c_str()); }

PublicKey key_of(const std::string& raw) {
  PublicKey k{};
  EXPECT_EQ(raw.size(), k.size());
  std::copy(raw.begin(), raw.begin() + std::min(raw.size(), k.size()), k.begin());
  return k;
}

// A manifest signed with OpenSSL's command line, as a maker would sign one.
TEST(Manifest, SignedWithOpensslsCommandLineVerifiesWhateverTheKeyOrderAndBlanks) {
  test::Sandbox box;
  fs::path dir = box.root();
  std::string m =
      R"({"version": "1.0.1", "notes": "Исправлено ™", "size": 600000, "file": "files/Orvane Setup 1.0.1.exe",)"
      R"( "sha256": "3D8AA91E5EC53AEFD7CF16E9077F0B46BF30B67A84E49FE4E8BECA4C12FB481D"})";
  box.write("msg", canonical_text(m));
  std::string q = "'" + dir.string() + "/";
  ASSERT_EQ(sh("openssl genpkey -algorithm ed25519 -out " + q + "key.pem' 2>/dev/null"), 0);
  ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -inkey " + q + "key.pem' -in " + q + "msg' -out " + q + "sig'"),
            0);
  ASSERT_EQ(sh("openssl pkey -in " + q + "key.pem' -pubout -outform DER -out " + q + "pub.der'"), 0);
  std::string der = box.read("pub.der");
  PublicKey key = key_of(der.substr(der.size() - 32));
  std::string sig = to_hex(box.read("sig"));

  // The same manifest with its keys in another order and other blanks.
  std::string reordered =
      R"({ "sha256" : "3D8AA91E5EC53AEFD7CF16E9077F0B46BF30B67A84E49FE4E8BECA4C12FB481D",)"
      "\n\t\"file\": \"files/Orvane Setup 1.0.1.exe\", \"size\":600000,"
      R"( "notes": "Исправлено \u2122", "version": "1.0.1" })";
  for (const std::string& body : {m, reordered}) {
    Manifest got = verify_manifest(R"({"sig": ")" + sig + R"(", "m": )" + body + "}", key,
                                   "https://site.example/app/update.json");
    EXPECT_EQ(got.version, "1.0.1");
    EXPECT_EQ(got.notes, "Исправлено ™");
    EXPECT_EQ(got.size, 600000);
    EXPECT_EQ(got.base, "https://site.example/app/");
  }
  // The signature in upper-case digits is the same signature.
  std::string upper = sig;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NO_THROW(verify_manifest(R"({"m": )" + m + R"(, "sig": ")" + upper + "\"}", key, "x/update.json"));

  // Any signed field changed, or a field added, fails.
  for (auto [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"600000", "600001"},
                                                        {"1.0.1\",", "1.0.2\","},
                                                        {"Исправлено", "Исправлен0"},
                                                        {"\"size\"", "\"extra\": 1, \"size\""}}) {
    std::string changed = m;
    changed.replace(changed.find(from), from.size(), to);
    EXPECT_THROW(verify_manifest(R"({"m": )" + changed + R"(, "sig": ")" + sig + "\"}", key, "x/update.json"),
                 SignatureError)
        << to;
  }
}

TEST(Manifest, WhatIsNotASignedManifestFailsWithoutItsSignatureBeingBlamed) {
  auto key = sim::SigningKey::generate();
  Json m = sim::manifest_for("1.0.1", "", "bytes", "setup.exe");
  std::string sig = sim::signed_manifest(m, key)["sig"].get<std::string>();
  const std::string good = dump_compact(m);
  struct Case {
    std::string doc;
    bool signature;  // fails as a signature, not as a broken document
  };
  std::vector<Case> cases = {
      {"not json", false},
      {"[1]", false},
      {R"({"sig": ")" + sig + "\"}", false},
      {R"({"m": )" + good + "}", false},
      {R"({"m": )" + good + R"(, "sig": "zz)" + sig.substr(2) + "\"}", false},
      {R"({"m": )" + good + R"(, "sig": 12})", false},
      {R"({"m": )" + good + R"(, "sig": ")" + sig.substr(0, 126) + "\"}", true},
      {R"({"m": )" + good + R"(, "sig": "")" + "}", true},
      {R"({"m": )" + good + R"(, "sig": ")" + sig + "00\"}", true},
  };
  for (const Case& c : cases) {
    if (c.signature)
      EXPECT_THROW(verify_manifest(c.doc, key.public_key(), "u"), SignatureError) << c.doc;
    else
      EXPECT_THROW(
          {
            try {
              verify_manifest(c.doc, key.public_key(), "u");
            } catch (const SignatureError&) {
              ADD_FAILURE() << "blamed on the signature: " << c.doc;
            }
          },
          AppError)
          << c.doc;
  }
  EXPECT_NO_THROW(verify_manifest(R"({"m": )" + good + R"(, "sig": ")" + sig + "\"}", key.public_key(), "u"));
  // Another key's signature does not verify.
  auto other = sim::SigningKey::generate();
  EXPECT_THROW(verify_manifest(R"({"m": )" + good + R"(, "sig": ")" + sig + "\"}", other.public_key(), "u"),
               SignatureError);
}

TEST(Manifest, AVerifiedManifestWithoutWhatAnInstallationNeedsIsNotKept) {
  auto key = sim::SigningKey::generate();
  Json base = sim::manifest_for("1.0.1", "notes", "bytes", "setup.exe");
  auto doc = [&](const Json& m) { return dump_compact(sim::signed_manifest(m, key)); };
  // Absent notes and size read as "" and 0.
  Json bare = base;
  bare.erase("notes");
  bare.erase("size");
  Manifest got = verify_manifest(doc(bare), key.public_key(), "http://h/a/update.json?x=1/2");
  EXPECT_EQ(got.notes, "");
  EXPECT_EQ(got.size, 0);
  EXPECT_EQ(got.base, "http://h/a/");

  for (auto [field, value] : std::vector<std::pair<std::string, Json>>{{"version", nullptr},
                                                                       {"version", 101},
                                                                       {"version", "../../evil"},
                                                                       {"version", "1.0/1"},
                                                                       {"file", nullptr},
                                                                       {"file", ""},
                                                                       {"sha256", "abc"},
                                                                       {"sha256", std::string(64, 'g')},
                                                                       {"size", "600000"},
                                                                       {"size", -1}}) {
    Json m = base;
    if (value.is_null())
      m.erase(field);
    else
      m[field] = value;
    EXPECT_THROW(verify_manifest(doc(m), key.public_key(), "u"), ManifestError)
        << field << " " << value.dump();
  }
}

TEST(Versions, CompareNumberByNumberWithTheShorterListSmaller) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  for (const Case& c : std::vector<Case>{
           {"1.0.0", "1.0.0", 0},
           {"1.0.1", "1.0.0", 1},
           {"1.0.10", "1.0.9", 1},
           {"1.0", "1.0.0", -1},
           {"2", "1.99.99", 1},
           {"1.0.0-beta", "1.0.0", 0},  // "0-beta" counts as 0
           {"1.a.3", "1.0.3", 0},
           {"1..2", "1.0.2", 0},
           {"", "0", 0},
           {"01.002", "1.2", 0},
           {"1.+5", "1.0", 0},
           {"1.٣", "1.0", 0},  // only the digits 0 to 9 count
           {"1.99999999999999999999999", "1.99999999999999999999998", 1},
       }) {
    int got = compare_versions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    int back = compare_versions(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace orv::updater
