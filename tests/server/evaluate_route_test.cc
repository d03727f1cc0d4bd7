#include <gtest/gtest.h>

#include "core/calc/evaluation.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "fakes/catalogue_fake.h"
#include "core/calc/spec_rows.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

class EvaluateRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    db = SkinDB::build({});
    book = std::make_shared<PriceBook>(std::make_shared<Settings>());
    skin = db->by_name("AK-47 | Redline");
    // Every market name of every record at 1.00; one outcome thinly traded.
    auto market = std::make_shared<MarketMap>();
    for (const Skin* s : db->all())
      for (int w = 0; w < WEAR_COUNT; ++w)
        for (Variant v : {Variant::Normal, Variant::StatTrak}) (*market)[s->market_name(w, v)] = {1.0, 100};
    const Skin* out = db->outputs(skin->collection(), skin->rarity_idx(), Variant::Normal).front();
    thin = out->market_name(wear_index(out->denorm(skin->norm(0.2))), Variant::Normal);
    (*market)[thin] = {50.0, 3};
    book->update_tables([&](PriceTables& t) { t.market = market; });
    api.app.db.set(db);
    api.app.prices.set(book);
    api.app.loading.set_ready();
  }
  std::string spec(int count, const std::string& flt = "0.2") {
    return R"({"name": "AK-47 | Redline", "float": )" + flt + R"(, "count": )" + std::to_string(count) + "}";
  }

  test::Sandbox box;
  test::CatalogueFake fake;
  test::TestApi api;
  std::shared_ptr<SkinDB> db;
  std::shared_ptr<PriceBook> book;
  const Skin* skin = nullptr;
  std::string thin;
};

TEST_F(EvaluateRoute, AValidContractGetsTheWholeResult) {
  auto r = test::raw_post(api.port(), "/api/evaluate", R"({"spec": [)" + spec(10) + R"(], "buy": "market", "sell": "market"})");
  ASSERT_EQ(r.status, 200) << r.body;
  Json got = parse_json(r.body);
  auto inputs = inputs_from_spec(*db, parse_json("[" + spec(10) + "]"));
  // The contract result, then the terms it was priced under and its key.
  Json priced = got["priced_with"];
  std::string key = got["contract_key"];
  got.erase("priced_with");
  got.erase("contract_key");
  EXPECT_EQ(got, parse_json(dump_compact(evaluate_full(*db, book->view(), inputs, {}).to_json())));
  EXPECT_EQ(got["inputs"].size(), 10u);
  EXPECT_EQ(priced["fees"], parse_json(R"({"market": 0.05, "steam": 0.13})"));
  EXPECT_EQ(priced["sell_mode"], "history");
  EXPECT_EQ(priced["cap_outliers"], true);
  EXPECT_TRUE(priced["at"].is_number());
  EXPECT_EQ(key, R"([[["AK-47 | Redline", null, 10, 0.2]], "market", "market"])");
  EXPECT_EQ(got["rarity_in"], "Засекреченное");
}

TEST_F(EvaluateRoute, AnInvalidContractIs400WithItsMessage) {
  auto r = test::raw_post(api.port(), "/api/evaluate", R"({"spec": [)" + spec(9) + "]}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(parse_json(r.body), parse_json(R"({"error": "Нужно ровно 10 скинов"})"));
  auto knife = test::raw_post(api.port(), "/api/evaluate", R"({"spec": [{"name": "★ Karambit | Doppler", "float": 0.01}]})");
  EXPECT_EQ(knife.status, 400);
  EXPECT_EQ(parse_json(knife.body)["error"], "Неизвестный скин: ★ Karambit | Doppler");
}

TEST_F(EvaluateRoute, TheMinimumOutcomeVolumeMayArriveAsText) {
  auto r = test::raw_post(api.port(), "/api/evaluate", R"({"spec": [)" + spec(10) + R"(], "min_out_volume": "5"})");
  ASSERT_EQ(r.status, 200);
  Json got = parse_json(r.body);
  bool seen = false;
  for (const Json& o : got["outputs"]) {
    if (o["name"] != thin) continue;
    seen = true;
    EXPECT_EQ(o["illiquid"], true);
    EXPECT_EQ(o["value"], 0.0);
  }
  EXPECT_TRUE(seen);
}

TEST_F(EvaluateRoute, MalformedRequestsAreRefusedNamingTheField) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"buy": "market"})", "Не хватает поля «spec»"},
      {R"({"spec": {"a": 1}})", "Поле «spec» должно быть списком скинов"},
      {R"({"spec": [)" + spec(10, "\"abc\"") + "]}", "Поле «float» должно быть числом от 0 до 1"},
      {R"({"spec": [)" + spec(10) + R"(], "min_out_volume": "many"})",
       "Поле «min_out_volume» должно быть целым числом от 0 до 1000000"},
      {R"({"spec": [)" + spec(10) + R"(], "min_out_volume": 1e300})",
       "Поле «min_out_volume» должно быть целым числом от 0 до 1000000"},
      {R"({"spec": [)" + spec(10) + R"(], "min_out_volume": -1e300})",
       "Поле «min_out_volume» должно быть целым числом от 0 до 1000000"},
      {R"({"spec": [)" + spec(10) + R"(], "min_out_volume": "NaN"})",
       "Поле «min_out_volume» должно быть целым числом от 0 до 1000000"},
      {R"({"spec": [)" + spec(10) + R"(], "min_out_volume": "1e400"})",
       "Поле «min_out_volume» должно быть целым числом от 0 до 1000000"},
      {R"({"spec": [)" + spec(10) + R"(], "buy": "cheap"})", "Поле «buy» должно быть одним из: market, steam, best, order"},
      {R"({"spec": [)" + spec(10) + R"(], "sell": 3})", "Поле «sell» должно быть одним из: market, steam, best"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = test::raw_post(api.port(), "/api/evaluate", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(parse_json(r.body), Json({{"error", c.error}}));
  }
}

}  // namespace
}  // namespace orv::server
