#include "core/util/unicode.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// The expected forms are Python's str.lower(), what the catalogue search
// matches against; both systems' case mappings must give them.
TEST(UnicodeLower, MatchesPythonForTheCatalogueScripts) {
  struct C {
    const char* in;
    const char* want;
  } cases[] = {
      {"АК-47 | КРАСНАЯ ЛИНИЯ (ПОСЛЕ ПОЛЕВЫХ)", "ак-47 | красная линия (после полевых)"},
      {"ЁЛКА И ЇЖАК", "ёлка и їжак"},
      {"AK-47 | 红线 (久经沙场)", "ak-47 | 红线 (久经沙场)"},
      {"ÉCLAIR ÀÇÑ", "éclair àçñ"},
      {"ＡＢＣ", "ａｂｃ"},
      {"StatTrak™ M4A4 | Вой", "stattrak™ m4a4 | вой"},
      {"", ""},
      {"already lower", "already lower"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orv
