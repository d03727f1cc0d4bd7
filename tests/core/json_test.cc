#include "core/util/json.h"

#include <gtest/gtest.h>

#include <cstring>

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

// Texts are written as the library writes them, escapes and replaced bytes
// of broken UTF-8 included: every text of up to four bytes drawn from the
// bytes where the forms differ (quotes, controls, each kind of lead and
// continuation byte, overlong and surrogate leads), and some real ones.
TEST(Json, TextsAreWrittenAsTheLibraryWritesThem) {
  const unsigned char alphabet[] = {'a',  '"',  '\\', 0x00, 0x1F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                    0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  const size_t n = sizeof alphabet;
  auto check = [](const std::string& text) {
    Json v(text);
    ASSERT_EQ(dump_compact(v), v.dump(-1, ' ', false, Json::error_handler_t::replace))
        << testing::PrintToString(text);
    ASSERT_EQ(dump_spaced_ascii(v), v.dump(-1, ' ', true, Json::error_handler_t::replace))
        << testing::PrintToString(text);
  };
  for (const char* real :
       {"", "AK-47 | Redline (Field-Tested)", "Нож-бабочка | Градиент", "★ 交易 🔪", "tab\there"})
    check(real);
  size_t total = 1;
  for (int len = 1; len <= 4; ++len) {
    total *= n;
    for (size_t code = 0; code < total; ++code) {
      std::string text;
      for (size_t c = code, k = 0; k < static_cast<size_t>(len); ++k, c /= n)
        text += static_cast<char>(alphabet[c % n]);
      check(text);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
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
  EXPECT_FALSE(truthy(static_cast<const Json*>(nullptr)));
  EXPECT_EQ(as_int(parse_json("\"7\"")), 7);
  EXPECT_EQ(as_int(parse_json("7.9")), 7);
  EXPECT_EQ(as_int(parse_json("-7.9")), -7);
}

// Values that once reached an out-of-range cast (undefined behaviour) or read
// as numbers they are not. Both JSON types go through the same readers.
TEST(Json, NumbersOutOfRangeOrNotDecimalAreNeverCastOrGuessed) {
  constexpr long long kMax = kWholeLimit;
  struct Case {
    const char* json;
    std::optional<double> number;
    std::optional<long long> whole;
  } cases[] = {
      {"1e300", 1e300, kMax},
      {"-1e300", -1e300, -kMax},
      {"1.7e308", 1.7e308, kMax},
      {"\"1e300\"", 1e300, kMax},
      {"\"1e400\"", std::nullopt, std::nullopt},
      {"\"-1e400\"", std::nullopt, std::nullopt},
      {"\"NaN\"", std::nullopt, std::nullopt},
      {"\"nan\"", std::nullopt, std::nullopt},
      {"\"inf\"", std::nullopt, std::nullopt},
      {"\"-Infinity\"", std::nullopt, std::nullopt},
      {"\"0x10\"", std::nullopt, std::nullopt},
      {"\"1_000\"", std::nullopt, std::nullopt},
      {"\".\"", std::nullopt, std::nullopt},
      {"\"1e\"", std::nullopt, std::nullopt},
      {"\".5\"", 0.5, 0},
      {"\"5.\"", 5.0, 5},
      {"\" -2.5E1 \"", -25.0, -25},
      {"18446744073709551615", 18446744073709551615.0, kMax},
      {"-9223372036854775808", -9223372036854775808.0, -kMax},
      {"9007199254740993", 9007199254740992.0, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json v = parse_json(c.json);
    EXPECT_EQ(as_number(v), c.number);
    EXPECT_EQ(as_int(v), c.whole);
    nlohmann::json plain = nlohmann::json::parse(c.json);
    EXPECT_EQ(as_number(plain), c.number);
    EXPECT_EQ(as_int(plain), c.whole);
  }
}

// Every float the program writes is Python's repr of it: the shortest digits
// that read back, correctly rounded (the JSON library's own output picks
// another last digit now and then, e.g. for a clock time such as
// 1797825898.2326035).
TEST(Json, FloatsAreWrittenAsPythonWritesThem) {
  std::string got = test::run_python(R"(
import random, struct, json
random.seed(7)
values = [1797825898.2326035, 0.1, 1e16, 1e-05, 123456789.123456789, 5e-324, 1.7976931348623157e308, -0.0]
for _ in range(3000):
    values.append(struct.unpack('<d', struct.pack('<Q', random.getrandbits(64)))[0])
    values.append(random.uniform(0, 2e9))
    values.append(random.random())
values = [v for v in values if v == v and abs(v) != float('inf')]
print(json.dumps([[struct.pack('<d', v).hex(), repr(v)] for v in values]))
)");
  int checked = 0;
  for (const Json& pair : parse_json(got)) {
    std::string hex = pair[0];
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    double x;
    std::memcpy(&x, bytes, 8);
    ASSERT_EQ(format_number(x), pair[1].get<std::string>()) << hex;
    ASSERT_EQ(dump_compact(Json::array({x})), "[" + pair[1].get<std::string>() + "]");
    ++checked;
  }
  EXPECT_GT(checked, 9000);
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
