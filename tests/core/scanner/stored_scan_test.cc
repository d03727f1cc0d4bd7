// A stored scan holds its rows packed: every text made from it must be the
// text of the record it was packed from, and a change must touch only what
// it changes.
#include "core/scanner/stored_scan.h"

#include <gtest/gtest.h>

#include "core/util/errors.h"
#include "core/util/gzip.h"

namespace orv {
namespace {

// Records of the shapes the store meets: rows with nested lists, strings
// needing escapes (quotes, backslashes, commas and colons inside strings,
// non-ASCII), floats of every form, no rows, no `results`, `results` that is
// not a list, and `results` not first.
const char* const kRecords[] = {
    R"({"results":[{"a":1,"b":[0.1,1e-05,1.0,-2.5],"name":"AK-47 | Красная линия","_rev":3},)"
    R"({"q":"a \"quoted\", odd: \\ text","spec":[{"name":"M4A4 | 咆哮","count":10}],"n":null}],)"
    R"("candidates":12,"combos":34,"seconds":0.1,"params":{"buy":"market","sell":"steam"},"rev":3})",
    R"({"results":[],"params":{"buy":"steam","sell":"steam"}})",
    R"({"params":{"buy":"steam","sell":"steam"},"saved_at":1700000000.25,"results":[{"x":[[],{}]}],"verify_incomplete":true})",
    R"({"params":{"buy":"order","sell":"steam"}})",
    R"({"results":{"not":"a list"},"rev":1})",
    R"({})",
};

TEST(StoredScan, EveryTextIsTheTextOfThePackedRecord) {
  for (const char* text : kRecords) {
    const Json record = parse_json(text);
    auto stored = StoredScan::pack(record);
    EXPECT_EQ(stored->compact_text(), dump_compact(record)) << text;
    EXPECT_EQ(stored->compact_size(), dump_compact(record).size()) << text;
    EXPECT_EQ(stored->spaced_text(), dump_spaced(record)) << text;
    EXPECT_EQ(spaced_from_compact(dump_compact(record)), dump_spaced(record)) << text;
    EXPECT_EQ(stored->to_json(), record) << text;
    std::string pieces;
    stored->write_spaced([&](std::string_view p) { pieces += p; });
    EXPECT_EQ(pieces, dump_spaced(record)) << text;
    const Json* rows = field(record, "results");
    const bool listed = rows && rows->is_array();
    EXPECT_EQ(stored->has_rows(), listed) << text;
    EXPECT_EQ(stored->field("results") != nullptr, rows && !listed) << text;
    for (size_t i = 0; listed && i < rows->size(); ++i) {
      EXPECT_EQ(stored->row(i), (*rows)[i]);
      EXPECT_EQ(stored->row_rev(i), as_int(field((*rows)[i], "_rev")).value_or(0));
    }
  }
}

TEST(StoredScan, AChangeMakesANewResultAndLeavesTheOldOneAsItWas) {
  const Json record = parse_json(kRecords[0]);
  auto stored = StoredScan::pack(record);

  Json row = stored->row(1);
  row["verified"] = true;
  row["_rev"] = 4;
  auto next = stored->with_row(1, row)->with_fields([](Json& f) { f["rev"] = 4; });
  Json want = record;
  want["results"][1] = row;
  want["rev"] = 4;
  EXPECT_EQ(next->compact_text(), dump_compact(want));
  EXPECT_EQ(next->row_rev(1), 4);
  EXPECT_EQ(stored->compact_text(), dump_compact(record));

  // A change of every part: the fields (where `results` stays null) and each row.
  auto renamed = stored->transformed([](Json& part) {
    EXPECT_FALSE(part.contains("results") && !part["results"].is_null());
    if (part.contains("name")) part["name"] = "renamed";
  });
  want = record;
  want["results"][0]["name"] = "renamed";
  EXPECT_EQ(renamed->to_json(), want);
  EXPECT_EQ(renamed->compact_text(), dump_compact(want));

  // The same row as a one-off gzip round trip: the packed rows are plain deflate.
  const std::string text = stored->row_text(0);
  EXPECT_EQ(inflate_raw(deflate_raw(text), text.size()), text);
  EXPECT_THROW(inflate_raw("not deflate", 40), AppError);
}

TEST(GzipWriter, PiecesMakeTheGzipOfTheirWhole) {
  std::string whole;
  GzipWriter gz(1);
  for (int i = 0; i < 20000; ++i) {
    std::string piece = "{\"row\":" + std::to_string(i) + ",\"name\":\"Скин " + std::to_string(i % 97) + "\"},";
    whole += piece;
    gz.add(piece);
  }
  gz.add("");
  EXPECT_EQ(gzip_decompress(gz.finish()), whole);
}

}  // namespace
}  // namespace orv
