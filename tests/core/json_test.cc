#include "core/util/json.h"

#include <gtest/gtest.h>

#include "core/util/errors.h"
#include "support/python.h"

namespace orv {
namespace {

TEST(Json, TextFormsMatchPythonsJsonModule) {
  const char* doc = R"({"b": [1, 2.5, -0.0, 1e-05, 1e+16, 123456789012, true, null], "a": {"x": "Ножи ★ 交易 \"q\" \\ \n", "e": {}, "l": []}, "f": 0.1, "g": 1.0})";
  Json v = parse_json(doc);
  EXPECT_EQ(dump_spaced(v), test::python_json_dumps(doc, "ensure_ascii=False"));
  EXPECT_EQ(dump_indent1(v), test::python_json_dumps(doc, "indent=1, ensure_ascii=False"));
  EXPECT_EQ(dump_compact(v), test::python_json_dumps(doc, "ensure_ascii=False, separators=(',', ':')"));
}

TEST(Json, ReadingOutsideValuesTheWayServicesSendThem) {
  struct Case {
    const char* json;
    bool truthy;
    std::optional<double> number;
  } cases[] = {
      {"null", false, std::nullopt},   {"0", false, 0.0},          {"0.0", false, 0.0},
      {"false", false, std::nullopt},  {"true", true, std::nullopt}, {"\"\"", false, std::nullopt},
      {"[]", false, std::nullopt},     {"{}", false, std::nullopt}, {"1", true, 1.0},
      {"\"1.5\"", true, 1.5},          {"\" 2 \"", true, 2.0},      {"\"abc\"", true, std::nullopt},
      {"\"1.5x\"", true, std::nullopt}, {"-3.25", true, -3.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json v = parse_json(c.json);
    EXPECT_EQ(truthy(v), c.truthy);
    EXPECT_EQ(as_number(v), c.number);
  }
  EXPECT_FALSE(truthy(nullptr));
  EXPECT_EQ(as_int(parse_json("\"7\"")), 7);
  EXPECT_EQ(as_int(parse_json("7.9")), 7);
  EXPECT_EQ(as_int(parse_json("-7.9")), -7);
}

TEST(Json, NumbersInTheirShortestFormWithOneDecimal) {
  EXPECT_EQ(format_number(1.0), "1.0");
  EXPECT_EQ(format_number(0.07), "0.07");
  EXPECT_EQ(format_number(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(format_number(0.0), "0.0");
  EXPECT_EQ(format_number(1e-05), "1e-05");
}

TEST(Json, MalformedTextRaisesTheParserKind) {
  try {
    parse_json("{\"a\": ");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.kind(), "JSONDecodeError");
  }
  EXPECT_FALSE(try_parse_json("[1,"));
}

}  // namespace
}  // namespace orv
