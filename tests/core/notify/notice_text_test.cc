#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/i18n/lang.h"
#include "core/notify/notices.h"

namespace orv::notify {
namespace {

// Local times in these tests are UTC.
class NoticeText : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    saved_tz_ ? ::setenv("TZ", saved_tz_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
    store_lang("ru");
  }
  std::optional<std::string> saved_tz_;
};

TEST_F(NoticeText, MoneyInRoublesAndDollars) {
  Settings rub(Json{{"currency", "RUB"}}), usd(Json{{"currency", "USD"}}), none;
  struct Case {
    std::optional<double> usd;
    const Settings* settings;
    std::optional<double> rate;
    std::string lang;
    std::string text;
  } cases[] = {
      {std::nullopt, &usd, std::nullopt, "ru", "—"},
      {std::nullopt, &rub, 90, "ru", "—"},
      {12.5, &usd, 90, "ru", "$12.50"},
      {1234, &usd, std::nullopt, "ru", "$1234.00"},
      {-3.1, &usd, std::nullopt, "ru", "$-3.10"},
      {0.005, &usd, std::nullopt, "ru", "$0.01"},  // 0.005 is a little above 0.005 as a double
      {12345.6, &rub, 1, "ru", "12 346 ₽"},
      {-1234, &rub, 1, "ru", "-1 234 ₽"},
      {1000, &rub, 1, "ru", "1 000 ₽"},
      {999, &rub, 1, "ru", "999 ₽"},
      {1234567.5, &rub, 1, "ru", "1 234 568 ₽"},
      {0.5, &rub, 1, "ru", "0 ₽"},  // an exact half goes to the even neighbour
      {1.5, &rub, 1, "ru", "2 ₽"},
      {2.5, &rub, 1, "ru", "2 ₽"},
      {-2.5, &rub, 1, "ru", "-2 ₽"},
      {-0.4, &rub, 1, "ru", "0 ₽"},
      {10, &rub, 92.5, "ru", "925 ₽"},
      {10, &rub, std::nullopt, "ru", "$10.00"},  // no rate: dollars
      {10, &rub, 0, "ru", "$10.00"},
      {10, &none, 92.5, "ru", "925 ₽"},  // no setting: roubles under Russian
      {10, &none, 92.5, "en", "$10.00"},
      {10, &none, 92.5, "zh", "$10.00"},
      {10, &rub, 92.5, "en", "925 ₽"},  // the setting wins
  };
  for (const Case& c : cases) {
    store_lang(c.lang);
    EXPECT_EQ(money(c.usd, *c.settings, c.rate), c.text) << (c.usd ? *c.usd : -1) << " " << c.lang;
  }
}

Json entry(const Json& result) {
  return {{"id", "abcdef0123"},
          {"created", 1741183620.9},  // 5 March 2025, 14:07:00.9 UTC
          {"cost", 10},
          {"spec", {{{"name", "A Gun | One"}, {"count", 7}}, {{"name", "B Gun | Two"}, {"count", 3}}}},
          {"outputs",
           {{{"name", "StatTrak™ A Rifle | Red (Field-Tested)"}, {"skin", "A Rifle | Red"}, {"net", 7.25}},
            {{"name", "A Rifle | Blue (Minimal Wear)"}, {"skin", "A Rifle | Blue"}, {"net", nullptr}}}},
          {"result", result}};
}

TEST_F(NoticeText, TheNoticeNamesTheSkinTheContractAndWhereToSellIt) {
  Settings usd(Json{{"currency", "USD"}}), rub(Json{{"currency", "RUB"}});
  const std::string made = "Контракт от 05.03 14:07: 7× A Gun | One + 3× B Gun | Two";
  const std::string tail = "\n\nТекущая цена: Orvane → «Мои контракты».";
  const std::string enc = "StatTrak%E2%84%A2%20A%20Rifle%20%7C%20Red%20%28Field-Tested%29";
  struct Case {
    Json result;
    const Settings* settings;
    std::optional<double> rate;
    std::string lang;
    std::string text;
  } cases[] = {
      // Nothing received yet: no line for it, no expected value, no links.
      {Json(), &usd, std::nullopt, "ru", made + "\nВложено: $10.00" + tail},
      {{{"skin", "A Rifle | Red"}},
       &usd,
       std::nullopt,
       "ru",
       "Выпало: A Rifle | Red\n" + made + "\nВложено: $10.00" + tail},
      // The received outcome: its float, what it was expected to bring, the links.
      {{{"hash", "StatTrak™ A Rifle | Red (Field-Tested)"}, {"skin", "A Rifle | Red"}, {"float", 0.0712345}},
       &usd,
       std::nullopt,
       "ru",
       "Выпало: A Rifle | Red (float 0.0712)\n" + made +
           "\nВложено: $10.00\nОжидали получить на руки: $7.25\n\n" +
           "Продать на Market.CSGO: https://market.csgo.com/ru/?search=" + enc +
           "\nЭтот скин в Steam: https://steamcommunity.com/market/listings/730/" + enc + tail},
      {{{"hash", "StatTrak™ A Rifle | Red (Field-Tested)"}, {"skin", "A Rifle | Red"}, {"float", 0.0}},
       &rub,
       92.5,
       "en",
       "Выпало: A Rifle | Red (float 0.0000)\n" + made +
           "\nВложено: 925 ₽\nОжидали получить на руки: 671 ₽\n\n" +
           "Продать на Market.CSGO: https://market.csgo.com/en/?search=" + enc +
           "\nЭтот скин в Steam: https://steamcommunity.com/market/listings/730/" + enc + tail},
      // An outcome without a price, and a name no outcome has: no expected value.
      {{{"hash", "A Rifle | Blue (Minimal Wear)"}, {"skin", "A Rifle | Blue"}},
       &usd,
       std::nullopt,
       "ru",
       "Выпало: A Rifle | Blue\n" + made + "\nВложено: $10.00\n\n" +
           "Продать на Market.CSGO: "
           "https://market.csgo.com/ru/?search=A%20Rifle%20%7C%20Blue%20%28Minimal%20Wear%29" +
           "\nЭтот скин в Steam: "
           "https://steamcommunity.com/market/listings/730/A%20Rifle%20%7C%20Blue%20%28Minimal%20Wear%29" +
           tail},
  };
  for (const Case& c : cases) {
    store_lang(c.lang);
    Notice n = entry_message(entry(c.result), *c.settings, c.rate);
    EXPECT_EQ(n.title, "✅ Можно продавать скин из контракта");
    EXPECT_EQ(n.text, c.text) << c.result;
  }
}

TEST_F(NoticeText, AnEntryOfTheWrongShapeStillGivesANotice) {
  Settings usd(Json{{"currency", "USD"}});
  Json odd = {{"created", "вчера"},
              {"cost", "много"},
              {"spec", {{{"count", "x"}}, 5}},
              {"outputs", 3},
              {"result", {{"hash", 12}, {"float", "abc"}}}};
  Notice n = entry_message(odd, usd, std::nullopt);
  EXPECT_EQ(n.text,
            "Контракт от : ? + ?\nВложено: —\n\nТекущая цена: Orvane → «Мои контракты».");
}

}  // namespace
}  // namespace orv::notify
