#include "core/updater/canonical.h"

#include <gtest/gtest.h>

#include "core/util/errors.h"
#include "support/python.h"

namespace orv::updater {
namespace {

// Manifests a maker's tools could write, with every awkward corner of the
// canonical form: escapes, non-ASCII and astral-plane keys (code point order
// differs from UTF-16 order there), whole numbers beyond 64 bits, exponents,
// floats at the edges of the short form, nesting, duplicate keys, blanks.
const char* const kManifests[] = {
    R"({"version": "1.0.1", "notes": "Быстрее поиск", "size": 600000, "file": "files/Orvane Setup 1.0.1.exe", "sha256": "AB"})",
    R"({"s": "quote \" backslash \\ slash \/ controls \b\f\n\r\t \u0001\u001f del \u007f nbsp \u00a0 line sep \u2028"})",
    R"({"ключ": "значение", "™": "StatTrak™", "中文": "汉字", "é": "e\u0301"})",
    R"({"😀": 1, "\uffff": 2, "a": 3, "\ud83d\ude00x": 4, "ｚ": 5, "A": 6, "": 7, "\u0000k": 8})",
    R"({"big": 123456789012345678901234567890, "neg": -98765432109876543210, "u64": 18446744073709551615,
        "u64p1": 18446744073709551616, "i64min": -9223372036854775808, "below": -9223372036854775809,
        "zero": 0, "negzero": -0})",
    R"({"f": [1.0, 0.1, 1e-5, 1E16, 1.5e16, 1e15, 123456789.123, 1e22, 5e-324, 1.7976931348623157e308,
        -0.0, 0.0001, 0.00001, 9999999999999998.0, 2.5E-3, 1e+2, 100e-2, 0.30000000000000004, -1.5e-7]})",
    R"({"b": {"z": [1, {"y": null, "x": true}], "a": false}, "a": [], "c": {}, "d": [[[]]]})",
    R"({"dup": 1, "x": {"k": "first", "k": "last"}, "dup": 2})",
    "  {\n\t\"spaced\"  :  [ 1 , 2 ] ,\r\n \"t\" : true }  ",
    R"([3, "top-level list", {"k": 1}])",
    R"("just text")",
};

TEST(Canonical, EqualsPythonsSortedCompactDumpsByteForByte) {
  std::string table = "[";
  for (const char* m : kManifests)
    table += std::string(table.size() > 1 ? "," : "") + Json(std::string(m)).dump();
  table += "]";
  // One Python run for the whole table: each text loaded and dumped again.
  std::string out = test::run_python(
      "import json, sys\n"
      "texts = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "res = [json.dumps(json.loads(t), sort_keys=True, separators=(',', ':'), ensure_ascii=False) for t in "
      "texts]\n"
      "sys.stdout.buffer.write(json.dumps(res, ensure_ascii=True).encode('ascii'))\n",
      table);
  Json expected = parse_json(out);
  ASSERT_EQ(expected.size(), std::size(kManifests));
  for (size_t i = 0; i < std::size(kManifests); ++i)
    EXPECT_EQ(canonical_text(kManifests[i]), expected[i].get<std::string>()) << kManifests[i];
}

TEST(Canonical, AParsedValueAndItsTextGiveTheSameBytes) {
  for (const char* m : {kManifests[0], kManifests[2], kManifests[3], kManifests[6]})
    EXPECT_EQ(canonical(parse_json(m)), canonical_text(m)) << m;
}

TEST(Canonical, AMemberIsReadFromTheDocumentsOwnTextAndTheLastDuplicateCounts) {
  std::string doc =
      R"({"m": {"n": 1}, "sig": "00", "m": {"size": 123456789012345678901234567890, "a": 1.50}})";
  EXPECT_EQ(canonical_member(doc, "m"), R"({"a":1.5,"size":123456789012345678901234567890})");
  EXPECT_EQ(canonical_member(doc, "missing"), std::nullopt);
  EXPECT_EQ(canonical_member("[1, 2]", "m"), std::nullopt);
}

TEST(Canonical, RefusesWhatIsNoJsonAndDeepNesting) {
  for (const char* bad : {"", "{", R"({"a": 1,})", "NaN", R"({"a": "\ud800"})", "{\"a\": \"\xff\"}", "01"})
    EXPECT_THROW(canonical_text(bad), ParseError) << bad;
  std::string deep(kMaxManifestDepth, '[');
  deep += std::string(kMaxManifestDepth, ']');
  EXPECT_NO_THROW(canonical_text(deep));
  EXPECT_THROW(canonical_text("[" + deep + "]"), ParseError);
}

}  // namespace
}  // namespace orv::updater
