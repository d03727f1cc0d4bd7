// The currency-rate holder: the daily rate, its cache and the manual rate.
#include "core/fx/fx.h"

#include <gtest/gtest.h>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/util/fs.h"
#include "fakes/price_fakes.h"
#include "support/fake_clock.h"
#include "support/python.h"
#include "support/sandbox.h"
#include "support/fixed_values.h"

namespace orv {
namespace {

using test::kNow;

using test::Answer;
using test::cbr_doc;


class Rate : public ::testing::Test {
 protected:
  test::Sandbox box;
  test::FastClock clock{kNow};
  test::ScopedClock scoped{&clock};
  test::PriceFakes fakes;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>();
  void cache(double rate, double age) {
    box.write("data/fx.json", "{\"rate\": " + format_number(rate) +
                                  ", \"date\": \"2024-05-16\", \"time\": " + format_number(kNow - age) + "}");
  }
};

TEST_F(Rate, TheDailyRateOfTheRealDocumentIsFetchedAndCached) {
  FX fx(settings);
  EXPECT_EQ(fx.rate(), 0.0);
  EXPECT_FALSE(fx.cbr());
  fx.refresh();
  EXPECT_EQ(fx.cbr(), 76.4849);
  EXPECT_EQ(fx.cbr_date(), "2022-02-03");
  EXPECT_EQ(fx.cbr_time(), kNow);
  EXPECT_EQ(fx.rate(), 76.4849);
  // One line with ", " and ": ", as Python's json.dumps writes it.
  std::string text = *read_file(data_path("fx.json"));
  EXPECT_EQ(text, R"({"rate": 76.4849, "date": "2022-02-03", "time": 1700000000.0})");
  EXPECT_EQ(test::python_json_dumps(text, ""), text);
  // A new holder starts from the cache.
  FX again(settings);
  EXPECT_EQ(again.cbr(), 76.4849);
  EXPECT_EQ(again.cbr_time(), kNow);
}

TEST_F(Rate, TheRateIsValueOverNominal) {
  struct Case {
    std::string value, nominal;
    double rate;
  } cases[] = {{"9050", "100", 90.5},
               {"90.5", "", 90.5},
               {"90.5", "0", 90.5},
               {"90.5", "null", 90.5},
               {"\"91.25\"", "1", 91.25}};
  for (const auto& c : cases) {
    fakes.on_cbr(Answer{200, cbr_doc(c.value, c.nominal)});
    FX fx(settings);
    fx.refresh(true);
    EXPECT_DOUBLE_EQ(*fx.cbr(), c.rate) << c.value << " / " << c.nominal;
    EXPECT_EQ(fx.cbr_date(), "2024-05-17");
  }
}

TEST_F(Rate, ACachedRateIsReusedForSixHours) {
  cache(90, 5 * 3600);
  FX fx(settings);
  fx.refresh();
  EXPECT_EQ(fakes.cbr_hits(), 0);
  EXPECT_EQ(fx.cbr(), 90);
  fx.refresh(true);
  EXPECT_EQ(fakes.cbr_hits(), 1);
  EXPECT_EQ(fx.cbr(), 76.4849);

  cache(90, FX_MAX_AGE);
  FX old(settings);
  old.refresh();
  EXPECT_EQ(fakes.cbr_hits(), 2);

  cache(0, 60);
  FX zero(settings);
  zero.refresh();
  EXPECT_EQ(fakes.cbr_hits(), 3);
}

TEST_F(Rate, AFailedFetchKeepsTheHeldRateAndTheFile) {
  cache(90, FX_MAX_AGE + 1);
  const std::string file = *read_file(data_path("fx.json"));
  for (const auto& a :
       {Answer{500, "down"}, Answer{200, "not json"}, Answer{200, R"({"Valute": {"EUR": {"Value": 1}}})"},
        Answer{200, R"({"Date": "2024-05-17", "Valute": {"USD": {"Value": 0}}})"},
        // Implausible rates: a negative nominal, a shifted decimal point, a
        // value beyond any double.
        Answer{200, cbr_doc("90.5", "-1")}, Answer{200, cbr_doc("0.0001", "1")}, Answer{200, cbr_doc("90500", "1")},
        Answer{200, cbr_doc("\"1e400\"", "1")}, Answer{200, cbr_doc("9050", "1000")}}) {
    fakes.on_cbr(a);
    FX fx(settings);
    EXPECT_ANY_THROW(fx.refresh());
    EXPECT_EQ(fx.cbr(), 90);
    EXPECT_EQ(fx.cbr_date(), "2024-05-16");
    EXPECT_EQ(*read_file(data_path("fx.json")), file);
  }
}

TEST_F(Rate, ACachedRateOutsideThePlausibleBandIsNoRateAndAFutureTimeIsNow) {
  for (double bad : {-90.0, 5.0, 10.0, 1000.0, 1e9}) {
    SCOPED_TRACE(bad);
    cache(bad, 60);
    EXPECT_FALSE(FX(settings).cbr());
  }
  box.write("data/fx.json", R"({"rate": 90, "date": "2024-05-16", "time": 99999999999})");
  FX fx(settings);
  EXPECT_EQ(fx.cbr(), 90);
  EXPECT_EQ(fx.cbr_time(), kNow);
  clock.advance(FX_MAX_AGE);
  fx.refresh();
  EXPECT_EQ(fakes.cbr_hits(), 1);
}

TEST_F(Rate, AnIncompleteCacheIsIgnoredWhole) {
  for (const char* text :
       {R"({"rate": 90, "time": 1})", R"({"rate": 90, "date": "2024-05-16"})", "[90]", "{broken"}) {
    box.write("data/fx.json", text);
    FX fx(settings);
    EXPECT_FALSE(fx.cbr()) << text;
    EXPECT_FALSE(fx.cbr_date()) << text;
    EXPECT_EQ(fx.cbr_time(), 0) << text;
  }
}

TEST_F(Rate, AManualRateWinsAndTheInfoShowsBoth) {
  cache(90, 60);
  FX fx(settings);
  settings->update([&](SettingsValues& v) { v.fx_manual = 95; });
  EXPECT_EQ(fx.rate(), 95);
  EXPECT_EQ(
      fx.info(),
      parse_json(R"({"currency": "RUB", "rate": 95, "cbr": 90, "cbr_date": "2024-05-16", "manual": 95})"));
  settings->update([&](SettingsValues& v) { v.fx_manual = std::nullopt; });
  EXPECT_EQ(fx.rate(), 90);
  EXPECT_EQ(fx.info()["manual"], nullptr);

  test::Sandbox empty;
  FX none(settings);
  EXPECT_EQ(none.info(),
            parse_json(R"({"currency": "RUB", "rate": 0.0, "cbr": null, "cbr_date": null, "manual": null})"));
}

TEST_F(Rate, TheCurrencyFollowsTheSettingElseTheLanguage) {
  FX fx(settings);
  store_lang("ru");
  EXPECT_EQ(fx.currency(), "RUB");
  store_lang("en");
  EXPECT_EQ(fx.currency(), "USD");
  store_lang("zh");
  EXPECT_EQ(fx.currency(), "USD");
  store_lang("ru");
  settings->update([&](SettingsValues& v) { v.currency = "USD"; });
  EXPECT_EQ(fx.currency(), "USD");
  settings->update([&](SettingsValues& v) { v.currency = ""; });
  EXPECT_EQ(fx.currency(), "RUB");
}

}  // namespace
}  // namespace orv
