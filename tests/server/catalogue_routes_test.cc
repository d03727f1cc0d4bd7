#include <gtest/gtest.h>

#include "core/calc/evaluation.h"
#include "core/data/settings.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/i18n/lang.h"
#include "core/util/errors.h"
#include "fakes/catalogue_fake.h"
#include "server/catalogue_routes.h"
#include "server/result_views.h"
#include "core/calc/spec_rows.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

class CatalogueRoutes : public ::testing::Test {
 protected:
  test::Sandbox box;
  test::CatalogueFake fake;
  std::shared_ptr<SkinDB> db = SkinDB::build({});

  std::vector<std::string> names(const Json& items) {
    std::vector<std::string> out;
    for (const Json& i : items) out.push_back(i["name"]);
    return out;
  }
};

TEST_F(CatalogueRoutes, SearchLowerCasesByUnicodeRulesAndMatchesBothNames) {
  EXPECT_EQ(search_skins(*db, "a"), Json::array());
  EXPECT_EQ(search_skins(*db, "  a "), Json::array());
  EXPECT_EQ(search_skins(*db, "  AK  "), search_skins(*db, "ak"));
  // Cyrillic upper case finds the Russian name; the English name finds the same skin.
  Json ru = search_skins(*db, "КРАСНАЯ ЛИНИЯ");
  EXPECT_NE(std::find(names(ru).begin(), names(ru).end(), "AK-47 | Красная линия"), names(ru).end());
  Json en = search_skins(*db, "ak-47 | redline");
  ASSERT_EQ(en.size(), 1u);
  EXPECT_EQ(en[0]["name"], "AK-47 | Красная линия");  // the item carries the display name
  const Skin* ak = db->by_name("AK-47 | Redline");
  EXPECT_EQ(en[0],
            parse_json(dump_compact(
                Json{{"id", ak->id()},
                     {"name", "AK-47 | Красная линия"},
                     {"rarity", "Засекреченное"},
                     {"rarity_idx", 4},
                     {"collection", "Коллекция «Феникс»"},
                     {"min_float", ak->min_float()},
                     {"max_float", ak->max_float()},
                     {"stattrak", true},
                     {"souvenir", false},
                     {"image", *ak->image()},
                     {"color", "#d32ce6"},
                     {"matched", "AK-47 | Redline"},
                     {"rarity_out", "Тайное"},
                     {"rarity_out_color", "#eb4b4b"},
                     {"contract_size", 10},
                     {"wears", Json::array({Json::array({"MW", ak->min_float(), 0.15}),
                                            Json::array({"FT", 0.15, 0.38}), Json::array({"WW", 0.38, 0.45}),
                                            Json::array({"BS", 0.45, ak->max_float()})})}})));
  // A hit on the display name names nothing more.
  EXPECT_EQ(ru[0]["matched"], Json());
}

// The scan table's filter searches a row's input names: with the catalogue
// they hold the inputs' names in every loaded language, so "红线" finds a
// Redline row on a Russian page, without repeating what the market name holds.
TEST_F(CatalogueRoutes, AScanTableRowCarriesItsInputsNamesInEveryLanguage) {
  const Skin* ak = db->by_name("AK-47 | Redline");
  ASSERT_NE(ak, nullptr);
  Json row = parse_json(R"J({"spec": [{"skin_id": "", "count": 10}], "inputs": [{"name": "AK-47 | Redline (Field-Tested)"}], "outputs": []})J");
  row["spec"][0]["skin_id"] = ak->id();
  auto names_of = [](const Json& table) {
    std::vector<std::string> out;
    for (const Json& n : table["input_names"]) out.push_back(n);
    return out;
  };
  EXPECT_EQ(names_of(scan_table_row(row)), std::vector<std::string>{"AK-47 | Redline (Field-Tested)"});
  EXPECT_EQ(names_of(scan_table_row(row, db.get())),
            (std::vector<std::string>{"AK-47 | Redline (Field-Tested)", "AK-47 | Красная линия", "AK-47 | 红线"}));
  // A spec row of an unknown skin adds nothing.
  row["spec"][0]["skin_id"] = "no such skin";
  EXPECT_EQ(names_of(scan_table_row(row, db.get())), std::vector<std::string>{"AK-47 | Redline (Field-Tested)"});
}

// Every loaded language's names are searched; the item names the one that
// held the query when it is not the display name.
TEST_F(CatalogueRoutes, SearchFindsNamesOfEveryLoadedLanguage) {
  auto first = [&](const Json& items, const std::string& name) -> Json {
    for (const Json& i : items)
      if (i["name"] == name) return i;
    return Json();
  };
  db->localize("zh");
  // Russian, Chinese and English queries in the Chinese interface.
  struct Case {
    const char* query;
    Json matched;
  } zh_cases[] = {
      {"красная линия", "AK-47 | Красная линия"}, {"红线", nullptr}, {"redline", "AK-47 | Redline"}};
  for (const auto& c : zh_cases) {
    SCOPED_TRACE(c.query);
    Json hit = first(search_skins(*db, c.query), "AK-47 | 红线");
    ASSERT_FALSE(hit.is_null());
    EXPECT_EQ(hit["matched"], c.matched);
  }
  // Back in Russian, the Chinese names stay loaded and found.
  db->localize("ru");
  Json hit = first(search_skins(*db, "红线"), "AK-47 | Красная линия");
  ASSERT_FALSE(hit.is_null());
  EXPECT_EQ(hit["matched"], "AK-47 | 红线");
  EXPECT_EQ(first(search_skins(*db, "красная"), "AK-47 | Красная линия")["matched"], Json());
}

// Queries as traders type them: words in any order, in any language the
// catalogue knows, without the name's punctuation, with Cyrillic letters that
// look like Latin ones. Each must find the skin, every hit must hold every
// word, and the reply keeps the cap and the sort.
TEST_F(CatalogueRoutes, SearchMatchesEachWordInAnyOrderAndLanguage) {
  struct Case {
    const char* query;
    const char* finds;  // English name of a skin among the hits; null: no hit at all
  } cases[] = {
      {"awp redline", "AWP | Redline"},
      {"redline awp", "AWP | Redline"},
      {"AWP Азимов", "AWP | Asiimov"},
      {"азимов awp", "AWP | Asiimov"},
      {"АК-47 красная", "AK-47 | Redline"},  // Cyrillic А and К
      {"ak47 redline", "AK-47 | Redline"},
      {"ak-47|redline", "AK-47 | Redline"},
      {"红线", "AK-47 | Redline"},  // Chinese in a Russian install
      {"bizon", "PP-Bizon | Candy Apple"},
      {"candy бизон", "PP-Bizon | Candy Apple"},
      {"awp красная", "AWP | Redline"},  // one word in English, one in Russian
      {"awp zzzz", nullptr},
      {"| - |", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Json hits = search_skins(*db, c.query);
    if (!c.finds) {
      EXPECT_EQ(hits, Json::array());
      continue;
    }
    const Skin* want = db->by_name(c.finds);
    ASSERT_NE(want, nullptr);
    bool found = false;
    for (const Json& h : hits) found = found || h["id"] == want->id();
    EXPECT_TRUE(found);
    EXPECT_LE(hits.size(), 30u);
    auto n = names(hits);
    EXPECT_TRUE(std::is_sorted(n.begin(), n.end()));
  }
  // Every hit of "АК-47" is an AK-47, and there are more than 30 of them.
  Json ak = search_skins(*db, "АК-47");
  ASSERT_EQ(ak.size(), 30u);
  for (const Json& h : ak) EXPECT_EQ(h["name"].get<std::string>().rfind("AK-47 | ", 0), 0u) << h["name"];
  EXPECT_EQ(search_skins(*db, "ak47"), ak);
}

TEST_F(CatalogueRoutes, AWideQueryReturnsTheFirstThirtyByDisplayName) {
  Json all = search_skins(*db, "ak");
  ASSERT_EQ(all.size(), 30u);
  auto n = names(all);
  EXPECT_TRUE(std::is_sorted(n.begin(), n.end()));
  // Independent check: the 30 smallest display names among every match.
  std::vector<std::string> every;
  for (const Skin* s : db->skins()) {
    // Lower-cased, letters and digits only, every loaded language.
    bool hit = false;
    for (const std::string& name : {s->name(), s->name_en(), std::string()}) {
      std::string t;
      for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
          t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      hit = hit || t.find("ak") != std::string::npos;
    }
    if (hit) every.push_back(s->name());
  }
  ASSERT_GT(every.size(), 30u);
  std::sort(every.begin(), every.end());
  every.resize(30);
  EXPECT_EQ(n, every);
}

TEST_F(CatalogueRoutes, TheSearchRouteOverHttp) {
  test::TestApi api;
  api.app.db.set(db);
  api.app.loading.set_ready();
  auto r = test::raw_get(api.port(), "/api/skins?q=%D0%9A%D1%80%D0%B0%D1%81%D0%BD%D0%B0%D1%8F+%D0%BB%D0%B8%D0%BD%D0%B8%D1%8F");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(parse_json(r.body), search_skins(*db, "Красная линия"));
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/skins").body), Json::array());
}

// The Glove Case is a case whose gloves have no StatTrak: five StatTrak
// Coverts of its collection are refused for that reason, not as a
// collection outside the cases; five ordinary ones pass that check.
TEST_F(CatalogueRoutes, AStatTrakCovertContractOfTheGloveCaseSaysItsGlovesHaveNoStatTrak) {
  const Skin* buzz = db->by_name("M4A4 | Buzz Kill");
  ASSERT_NE(buzz, nullptr);
  PriceBook book(std::make_shared<Settings>());
  auto error_of = [&](Variant v) -> std::string {
    std::vector<ContractInput> in(5, ContractInput{buzz, 0.2, v, {}});
    try {
      evaluate(*db, book.view(), in, {});
    } catch (const ContractError& e) {
      return e.what();
    }
    return "(accepted)";
  };
  EXPECT_EQ(error_of(Variant::StatTrak),
            buzz->name() + ": у ножей и перчаток этого кейса нет версий StatTrak™, StatTrak-контракт ничего не даст — "
                           "обычные скины обменять можно");
  EXPECT_EQ(error_of(Variant::Normal).find("кейс"), std::string::npos) << error_of(Variant::Normal);
}

TEST_F(CatalogueRoutes, SpecRowsExpandIntoOneInputPerItem) {
  const Skin* ak = db->by_name("AK-47 | Redline");
  auto in = inputs_from_spec(*db, parse_json(R"([
      {"skin_id": ")" + ak->id() + R"(", "float": 0.2, "count": 3, "price": 1.5},
      {"name": "AK-47 | Redline", "float": "0.25", "count": 2.0, "price": "", "variant": "stattrak"},
      {"name": "AK-47 | Redline", "float": 0.3, "count": 0},
      {"skin_id": "no-such-id", "name": "AK-47 | Красная линия", "float": 0.31, "price": null}])"));
  ASSERT_EQ(in.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(in[i].skin, ak);
    EXPECT_EQ(in[i].flt, 0.2);
    EXPECT_EQ(in[i].price, 1.5);
    EXPECT_EQ(in[i].variant, Variant::Normal);
  }
  EXPECT_EQ(in[3].flt, 0.25);
  EXPECT_EQ(in[3].price, std::nullopt);
  EXPECT_EQ(in[3].variant, Variant::StatTrak);
  EXPECT_EQ(in[5].skin, ak);  // the Russian name resolves whatever the interface language
  EXPECT_EQ(in[5].price, std::nullopt);
}

TEST_F(CatalogueRoutes, SpecRowsThatCannotBeExpanded) {
  struct Case {
    const char* spec;
    bool contract_error;
    const char* message;
  } cases[] = {
      {R"([{"name": "★ Karambit | Doppler", "float": 0.01}])", true, "Неизвестный скин: ★ Karambit | Doppler"},
      {R"([{"skin_id": "skin-nothing", "float": 0.01}])", true, "Неизвестный скин: skin-nothing"},
      {R"([{"skin_id": "skin-nothing", "name": "", "float": 0.01}])", true, "Неизвестный скин: skin-nothing"},
      {R"([{"name": "AK-47 | Redline"}])", false, "Не хватает поля «float»"},
      {R"([{"name": "AK-47 | Redline", "float": "abc"}])", false, "Поле «float» должно быть числом от 0 до 1"},
      {R"([{"name": "AK-47 | Redline", "float": 1.5}])", false, "Поле «float» должно быть числом от 0 до 1"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "count": "x"}])", false,
       "Поле «count» должно быть целым числом от 0 до 10"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "count": 2.5}])", false,
       "Поле «count» должно быть целым числом от 0 до 10"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "count": -3}])", false,
       "Поле «count» должно быть целым числом от 0 до 10"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "count": 1e15}])", false,
       "Поле «count» должно быть целым числом от 0 до 10"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "price": "free"}])", false,
       "Поле «price» должно быть числом от 0 до 10000000"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "price": -1}])", false,
       "Поле «price» должно быть числом от 0 до 10000000"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "price": "inf"}])", false,
       "Поле «price» должно быть числом от 0 до 10000000"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "price": 1e308}])", false,
       "Поле «price» должно быть числом от 0 до 10000000"},
      {R"([{"name": "AK-47 | Redline", "float": 0.2, "variant": 1}])", false,
       "Поле «variant» должно быть одним из: normal, stattrak, souvenir"},
      {R"({"name": "AK-47 | Redline"})", false, "Поле «spec» должно быть списком скинов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    try {
      inputs_from_spec(*db, parse_json(c.spec));
      ADD_FAILURE() << "no error";
    } catch (const ContractError& e) {
      EXPECT_TRUE(c.contract_error);
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const AppError& e) {
      EXPECT_FALSE(c.contract_error);
      EXPECT_STREQ(e.kind(), "RequestError");
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace orv::server
