/*
 * Checks how a text is translated from a table and how the process language is chosen. The
 * translation cases use small inline tables: a whole key wins over the rules that take a text
 * apart by lines, patterns, leading symbols or separators. The language cases go from locale
 * variables through the settings file to the global language that tr uses. They change
 * process-wide state and reset it, because later tests share it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/data/data_dir.h"
#include "core/data/settings.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/util/json.h"
#include "support/sandbox.h"

namespace orv {
namespace {

// The tables are raw strings with the delimiter j, since a value such as "{0} (market)" contains a
// bracket followed by a quote, which would end a plain raw string.
Translator table_of(const char* json) { return Translator(parse_json(json)); }

// The codes en and zh pick the first and second value of an entry; ru and unknown codes such as de
// give the text back unchanged.
struct Case {
  const char* text;
  const char* lang;
  const char* want;
};

void expect_all(const Translator& t, const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(t.translate(c.text, c.lang), c.want) << "text: [" << c.text << "] in " << c.lang;
}

TEST(Translate, TextsThatAreNeverLookedUp) {
  auto t = table_of(R"j({"Готово": ["Done", "完成"], "Steam → Steam": ["S", "S"], "a": ["b", "c"]})j");
  expect_all(t, {
                    {"Готово", "ru", "Готово"},
                    {"Готово", "de", "Готово"},
                    {"", "en", ""},
                    // No Cyrillic: unchanged even when it is a key.
                    {"Steam → Steam", "en", "Steam → Steam"},
                    {"a", "zh", "a"},
                    {"Готово", "en", "Done"},
                    {"Готово", "zh", "完成"},
                });
}

// The key is looked up trimmed and with inner runs of white space made one space. The outer white
// space, a no-break space included, is put back as it was.
TEST(Translate, WhiteSpaceIsKeptAroundAndCollapsedInsideOneLine) {
  auto t = table_of(R"j({"Скан уже идёт": ["Scan running", "扫描进行中"]})j");
  expect_all(t, {
                    {"Скан  уже\tидёт", "en", "Scan running"},
                    {"  Скан уже идёт \n", "en", "  Scan running \n"},
                    {"\u00a0Скан уже идёт", "zh", "\u00a0扫描进行中"},
                    // Unknown texts come back exactly as they were, spaces and all.
                    {"  Скан  идёт  ", "en", "  Скан  идёт  "},
                });
}

// A line without a translation stays Russian and does not hold back its neighbours, so a result
// may mix languages.
TEST(Translate, MultiLineTextsGoLineByLine) {
  auto t = table_of(R"j({"Готово": ["Done", "完成"], "Скан уже идёт": ["Scan running", "扫描进行中"],
                        "Готово\nСкан уже идёт": ["Both at once", "两者"]})j");
  expect_all(t, {
                    // A whole multi-line key wins.
                    {"Готово\nСкан уже идёт", "en", "Both at once"},
                    // Each line trimmed and collapsed by itself; empty lines and
                    // lines without Cyrillic stay.
                    {"Готово\n\nSteam 12\n  Скан  уже идёт  \nЧто-то", "en",
                     "Done\n\nSteam 12\n  Scan running  \nЧто-то"},
                    {"\nГотово\n", "zh", "\n完成\n"},
                });
}

// The run of symbols is set aside, the rest is looked up, and the symbols return in front. An
// exclamation mark is not such a symbol.
TEST(Translate, LeadingSymbolsAreKeptAsTheyStand) {
  auto t = table_of(R"j({"Можно продавать скин из контракта": ["You can sell the skin", "可以出售"]})j");
  expect_all(t, {
                    {"✅ Можно продавать скин из контракта", "en", "✅ You can sell the skin"},
                    // One-line texts have their inner white space collapsed first.
                    {"•●  Можно продавать скин из контракта", "zh", "•● 可以出售"},
                    {"🔎Можно продавать скин из контракта", "en", "🔎You can sell the skin"},
                    // Not a leading symbol, or nothing after the symbols.
                    {"! Можно продавать скин из контракта", "en", "! Можно продавать скин из контракта"},
                    {"✅ Нет такого", "en", "✅ Нет такого"},
                });
}

// A key that starts with a middle dot also yields an entry without it. The dot and the spaces
// after it are cut from the values: "·  Steam 在售" becomes "Steam 在售".
TEST(Translate, MiddleDotKeysAlsoAnswerWithoutTheDot) {
  auto t = table_of(R"j({"· Лоты Steam": ["· Steam listings", "·  Steam 在售"],
                        "· Свой ключ": ["· Own key", "· 自己的"], "Свой ключ": ["Key of one's own", "自己的密钥"],
                        "· Без точки": ["No dot here", "没有点"]})j");
  expect_all(t, {
                    {"· Лоты Steam", "en", "· Steam listings"},
                    {"Лоты Steam", "en", "Steam listings"},
                    {"Лоты Steam", "zh", "Steam 在售"},
                    // A file key of its own wins over the derived one.
                    {"Свой ключ", "en", "Key of one's own"},
                    {"Без точки", "en", "No dot here"},
                });
  // Four keys in the file plus two derived ones; "· Свой ключ" adds none because "Свой ключ" is
  // already there.
  EXPECT_EQ(t.size(), 6u);
}

// Splitting at the arrow first would tear apart the key "Покупка → Рынок". The separator is "; ",
// so in "Рынок ; Покупка" the space before it belongs to the first part and survives.
TEST(Translate, SeparatorsSplitTheTextInTheirOrder) {
  auto t = table_of(
      R"j({"Рынок": ["Market", "市场"], "Покупка": ["Buy", "买入"], "Покупка → Рынок": ["Buy to market", "买入到市场"],
                        "Ошибка один": ["Error one", "错误一"], "Ошибка два": ["Error two", "错误二"],
                        "Пусто": ["", ""]})j");
  expect_all(t, {
                    // Only the first part is known: the rest stays as it was.
                    {"Рынок · неизвестно", "en", "Market · неизвестно"},
                    // " · " is tried before " → ", so "Покупка → Рынок" is one part.
                    {"Покупка → Рынок · Рынок", "en", "Buy to market · Market"},
                    {"Покупка → что-то", "zh", "买入 → что-то"},
                    {"Ошибка один — Ошибка два", "en", "Error one — Error two"},
                    {"Ошибка один; Ошибка два", "en", "Error one; Error two"},
                    // Parts keep the white space around them.
                    {"Рынок ; Покупка", "en", "Market ; Buy"},
                    // An empty translation counts as none.
                    {"Пусто · Рынок", "en", "Пусто · Market"},
                    {"Пусто", "en", "Пусто"},
                    {"Никто · никогда", "en", "Никто · никогда"},
                });
}

// In "Нож и Нож и Нож" {0} takes the first word and {1} takes "Нож и Нож", which matches the same
// pattern again. Slots must be filled in one pass: replacing {0} and then {1} would turn a
// captured "{1}" into Knife.
TEST(Translate, PatternsFillTheirPlaceholdersWithTranslatedCaptures) {
  auto t = table_of(R"j({"Нет цены на {0}": ["No price for {0}", "{0} 没有价格"],
                        "Нож": ["Knife", "刀"],
                        "Float {0} вне диапазона {1} ({2}–{3})": ["Float {0} is outside the range of {1} ({2}–{3})", "{1} 的磨损范围为 {2}–{3}，{0} 超出范围"],
                        "{0} и {1}": ["<{0}>[{1}]", "<{0}>[{1}]"],
                        "Пусто{0}!": ["Empty[{0}]!", "空[{0}]!"]})j");
  expect_all(t, {
                    {"Нет цены на AK-47 | Redline (Field-Tested)", "en",
                     "No price for AK-47 | Redline (Field-Tested)"},
                    {"Нет цены на Нож", "zh", "刀 没有价格"},
                    {"Float 0.9 вне диапазона AWP | Asiimov (0.18–1)", "zh",
                     "AWP | Asiimov 的磨损范围为 0.18–1，0.9 超出范围"},
                    // Each placeholder takes as few characters as it can; the
                    // longer capture is translated by the same rules again.
                    {"Нож и Нож и Нож", "en", "<Knife>[<Knife>[Knife]]"},
                    {"Пусто!", "en", "Empty[]!"},
                    // A captured "{1}" is a value, not a place to fill.
                    {"{1} и Нож", "en", "<{1}>[Knife]"},
                    // A whole pattern match is required.
                    {"Нет цены", "en", "Нет цены"},
                });
}

// Length counts the characters outside the slots: "Итог {0}!" has 6 against 5 for "Итог {0}",
// while "Итог {0}-{1}" and "Итог 1{0}" both have 6. The tie follows file order, so the parsed JSON
// must keep it; sorted keys would give both tables the same winner.
TEST(Translate, PatternOrder) {
  struct C {
    const char* table;
    const char* text;
    const char* want;
  } cases[] = {
      // Both results free of Cyrillic: the longer literal wins.
      {R"j({"Итог {0}": ["Total {0}", "合计 {0}"], "Итог {0}!": ["Grand total {0}", "总计 {0}"]})j",
       "Итог 5!", "Grand total 5"},
      // Equal literal length: the earlier key in the file wins, either way round.
      {R"j({"Итог {0}-{1}": ["A {0} {1}", "甲"], "Итог 1{0}": ["B {0}", "乙"]})j", "Итог 1-2", "A 1 2"},
      {R"j({"Итог 1{0}": ["B {0}", "乙"], "Итог {0}-{1}": ["A {0} {1}", "甲"]})j", "Итог 1-2", "B -2"},
      // The longer pattern leaves Cyrillic (its capture has no translation) and
      // loses to the shorter one whose result is free of it.
      {R"j({"Вложено {0} сверху": ["Spent {0} on top", "投入 {0}"], "Вложено {0}": ["Spent: {0}", "投入：{0}"],
          "Нож сверху": ["knife on top", "刀在上"]})j",
       "Вложено Нож сверху", "Spent: knife on top"},
  };
  for (const auto& c : cases) EXPECT_EQ(table_of(c.table).translate(c.text, "en"), c.want) << c.table;
}

TEST(Translate, APartlyTranslatedPatternIsTheLastResort) {
  // "✅ {0} скин" also matches "✅ Можно продавать скин", but its capture has no entry, so the
  // symbol rule wins. "Steam (market)" is free of Cyrillic and beats the separators; "Нечто
  // (market)" is not and gives way to "Нечто · Market".
  auto t = table_of(R"j({"✅ {0} скин": ["✅ {0} skin", "✅ {0} 皮肤"],
                        "Можно продавать скин": ["You can sell the skin", "可以出售皮肤"],
                        "{0} · Рынок": ["{0} (market)", "{0}（市场）"],
                        "Рынок": ["Market", "市场"]})j");
  expect_all(t, {
                    // The capture has no translation, and nothing else translates
                    // the text: the partial result is used.
                    {"✅ Нечто скин", "en", "✅ Нечто skin"},
                    // The symbol rule finds a full translation and beats it.
                    {"✅ Можно продавать скин", "en", "✅ You can sell the skin"},
                    // So do the separators.
                    {"Нечто · Рынок", "en", "Нечто · Market"},
                    {"Steam · Рынок", "en", "Steam (market)"},
                });
}

TEST(Translate, DamagedValuesAreSkippedAndTheRestLoads) {
  auto t = table_of(R"j({"Один": ["One"], "Два": "Two", "Три": [1, 2], "Четыре": null,
                        "Пять": ["Five", "五", "extra"], "{0}": ["any {0}", "任意 {0}"], "{0}{1}": ["{0}{1}", "{0}{1}"]})j");
  expect_all(t, {
                    {"Один", "en", "Один"},
                    {"Два", "en", "Два"},
                    {"Три", "en", "Три"},
                    {"Четыре", "en", "Четыре"},
                    {"Пять", "zh", "五"},
                    // Keys made only of placeholders never act as patterns.
                    {"Шесть", "en", "Шесть"},
                });
  // Counted are "Пять", whose extra element is ignored, and the two slot-only keys. These are
  // barred as patterns; otherwise {0} would match "Шесть" and give "any Шесть".
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(Translator(parse_json("[1, 2]")).size(), 0u);
}

TEST(Translate, TableFilesThatCannotBeUsedGiveAnEmptyTable) {
  test::Sandbox box;
  // A byte order mark before the JSON is skipped. A cut-off or missing file gives a usable empty
  // table instead of an exception.
  auto bom = box.write("bom.json", "\xEF\xBB\xBF{\"Готово\": [\"Done\", \"完成\"]}");
  EXPECT_EQ(Translator::from_file(bom)->translate("Готово", "en"), "Done");
  auto bad = box.write("bad.json", "{\"Готово\": [\"Done\"");
  EXPECT_EQ(Translator::from_file(bad)->size(), 0u);
  EXPECT_EQ(Translator::from_file(box.root() / "missing.json")->size(), 0u);
}

TEST(Translate, CyrillicTestAndPlaceholders) {
  struct C {
    const char* text;
    bool cyr;
  } cases[] = {{"Ё", true},  {"ё", true},  {"А", true},  {"я", true},      {"Ѐ", false},
               {"ѐ", false}, {"Ђ", false}, {"Ӂ", false}, {"Steam", false}, {"", false}};
  // Ё and ё lie outside the block from А to я and still count. Neighbours such as Ѐ and Ђ do not,
  // so a text of them alone is not looked up.
  for (const auto& c : cases) EXPECT_EQ(has_cyrillic(c.text), c.cyr) << c.text;
  // A slot needs digits between closed braces, so {x}, {} and the unclosed {3 are passed over.
  EXPECT_EQ(placeholders("Float {0} вне {12} ({x}) {} {3"), (std::vector<std::string>{"{0}", "{12}"}));
}

// --- the process language ---

class EnvVars {
 public:
  // Saves and clears the three locale variables, so the language of the machine running the tests
  // cannot leak into a case.
  EnvVars() {
    for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(n);
      // The value is copied because a later setenv or unsetenv may invalidate the pointer from
      // getenv; nullopt marks a variable to be unset again.
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(n);
    }
  }
  ~EnvVars() {
    for (auto& [n, v] : saved_) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// LC_ALL outranks LC_MESSAGES, which outranks LANG. With none set the answer is ru, but a locale
// neither Russian nor Chinese, C and POSIX included, gives en.
TEST(Lang, SystemLanguageFromTheLocaleEnvironment) {
  EnvVars env;
  struct C {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* want;
  } cases[] = {
      {nullptr, nullptr, nullptr, "ru"},
      {nullptr, nullptr, "ru_RU.UTF-8", "ru"},
      {nullptr, nullptr, "zh_CN.UTF-8", "zh"},
      {nullptr, nullptr, "zh_TW", "zh"},
      {nullptr, nullptr, "uk_UA.UTF-8", "en"},
      {nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "POSIX", "en"},
      {nullptr, "ru_RU.UTF-8", "en_US.UTF-8", "ru"},
      {"zh_CN.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", "zh"},
      {"", "", "ru_RU", "ru"},
  };
  for (const auto& c : cases) {
    auto put = [](const char* n, const char* v) { v ? ::setenv(n, v, 1) : ::unsetenv(n); };
    // A null removes the variable, so nothing carries over from the row before.
    put("LC_ALL", c.lc_all);
    put("LC_MESSAGES", c.lc_messages);
    put("LANG", c.lang);
    EXPECT_EQ(system_lang(), c.want) << (c.lc_all ? c.lc_all : "-") << " "
                                     << (c.lc_messages ? c.lc_messages : "-") << " "
                                     << (c.lang ? c.lang : "-");
  }
}

TEST(Lang, SavedLanguageFallsBackToTheSystemOne) {
  EnvVars env;
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  test::Sandbox box;
  struct C {
    const char* settings;  // nullptr: no file
    const char* want;
  } cases[] = {
      {nullptr, "zh"},
      {"\xEF\xBB\xBF{\"lang\": \"en\"}", "en"},
      {"{\"lang\": \"ru\", \"currency\": \"USD\"}", "ru"},
      {"{\"lang\": \"de\"}", "zh"},
      {"{\"lang\": 1}", "zh"},
      {"[\"en\"]", "zh"},
      {"{damaged", "zh"},
  };
  for (const auto& c : cases) {
    // Clears the previous row's file; when there is none, remove returns false and does not throw.
    std::filesystem::remove(box.data() / "settings.json");
    if (c.settings) box.write("data/settings.json", c.settings);
    EXPECT_EQ(saved_lang(*Settings::load(false)), c.want) << (c.settings ? c.settings : "no file");
  }
}

TEST(Lang, SetLangAcceptsOnlyKnownCodesAndTrFollowsIt) {
  test::Sandbox box;
  box.write("static/i18n.json", R"j({"Готово": ["Done", "完成"]})j");
  set_static_dir(box.root() / "static");
  set_lang("zh");
  EXPECT_EQ(current_lang(), "zh");
  EXPECT_EQ(tr("Готово"), "完成");
  set_lang("en");
  EXPECT_EQ(tr("Готово"), "Done");
  EXPECT_EQ(tr("Готово", "zh"), "完成");
  // An unknown code does not leave the language at en: it resets it to ru.
  set_lang("de");
  EXPECT_EQ(current_lang(), "ru");
  EXPECT_EQ(tr("Готово"), "Готово");
  // The static folder is process-wide; left set, later tests would read the table of this sandbox.
  set_static_dir({});
}

}  // namespace
}  // namespace orv
