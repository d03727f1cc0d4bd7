// The journal routes: each change keeps the entry's task in step, the view
// adds the received skin's prices, and what cannot be read is refused.
#include "server/journal_routes.h"

#include <gtest/gtest.h>

#include "core/data/skin_db.h"
#include "core/i18n/translate.h"
#include "core/net/market_links.h"
#include "core/prices/price_book.h"
#include "fakes/catalogue_fake.h"
#include "fakes/price_fakes.h"
#include "support/fake_desktop.h"
#include "support/raw_http.h"
#include "support/sample_contract.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

class JournalRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    api.app.settings.set(std::make_shared<Settings>());
    api.app.loading.set_ready();
  }
  test::RawReply post(const std::string& path, const Json& body) {
    return test::raw_post(api.port(), path, body.dump());
  }
  Json posted(const std::string& path, const Json& body) {
    auto r = post(path, body);
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return parse_json(r.body);
  }
  Json view() { return parse_json(test::raw_get(api.port(), "/api/journal").body); }

  test::Sandbox box;
  test::FakeDesktop desk;
  test::TestApi api;
  Json contract = test::sample_contract();
};

TEST_F(JournalRoutes, EveryChangeKeepsTheEntrysTaskInStep) {
  Json added = posted("/api/journal/add", {{"contract", contract}, {"unlock_at", 1.9e9}});
  EXPECT_EQ(added["ok"], true);
  EXPECT_EQ(added["warning"], Json());
  std::string id = added["entry"]["id"];
  EXPECT_EQ(desk.tasks(), (std::map<std::string, double>{{id, 1.9e9}}));

  // Only the sold price: the task stays as it is.
  Json sold_price = posted("/api/journal/update", {{"id", id}, {"sold_price", 12.5}});
  EXPECT_EQ(sold_price["entry"]["sold_price"], 12.5);
  EXPECT_EQ(desk.log(), std::vector<std::string>{"schedule " + id});
  // A new unlock time while in hold: made anew.
  posted("/api/journal/update", {{"id", id}, {"unlock_at", 1.95e9}});
  EXPECT_EQ(desk.tasks(), (std::map<std::string, double>{{id, 1.95e9}}));
  // Out of hold: removed; back in hold without a time: not made again.
  Json sold = posted("/api/journal/update", {{"id", id}, {"status", "sold"}});
  EXPECT_EQ(sold["entry"]["status"], "sold");
  EXPECT_TRUE(desk.tasks().empty());
  posted("/api/journal/update", {{"id", id}, {"status", "hold"}});
  EXPECT_TRUE(desk.tasks().empty());

  std::string other = posted("/api/journal/add", {{"contract", contract}})["entry"]["id"];
  posted("/api/journal/delete", {{"id", other}});
  EXPECT_EQ(desk.log().back(), "unschedule " + other);
  EXPECT_EQ(view().size(), 1u);
  EXPECT_EQ(posted("/api/journal/delete", {{"id", "0000000000"}}), Json({{"ok", true}}));

  auto missing = post("/api/journal/update", {{"id", "0000000000"}, {"status", "sold"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(parse_json(missing.body), Json({{"error", "Контракт не найден"}}));
}

TEST_F(JournalRoutes, AFailingSchedulerIsAWarningAndTheEntryStays) {
  desk.schedule_error = "PowerShell не найден";
  Json added = posted("/api/journal/add", {{"contract", contract}});
  EXPECT_EQ(added["warning"], notify::schedule_warning("PowerShell не найден"));
  std::string id = added["entry"]["id"];
  EXPECT_EQ(view()[0]["id"], id);
  Json moved = posted("/api/journal/update", {{"id", id}, {"unlock_at", 1.9e9}});
  EXPECT_EQ(moved["warning"], notify::reschedule_warning("PowerShell не найден"));
  EXPECT_EQ(moved["entry"]["unlock_at"], 1.9e9);
}

TEST_F(JournalRoutes, WhatCannotBeReadIsRefusedNamingTheField) {
  std::string id = posted("/api/journal/add", {{"contract", contract}})["entry"]["id"];
  struct Case {
    std::string path;
    Json body;
    std::string error;
  } cases[] = {
      {"/api/journal/add", Json::object(), "Не хватает поля «contract»"},
      {"/api/journal/add",
       {{"contract", contract}, {"unlock_at", "завтра"}},
       "Поле «unlock_at» должно быть числом от 0 до 100000000000"},
      {"/api/journal/update", {{"status", "sold"}}, "Не хватает поля «id»"},
      {"/api/journal/update",
       {{"id", id}, {"sold_price", "дорого"}},
       "Поле «sold_price» должно быть числом от 0 до 10000000"},
      {"/api/journal/update",
       {{"id", id}, {"status", "Продан"}},
       "Поле «status» должно быть одним из: hold, sold"},
      {"/api/journal/update", {{"id", id}, {"status", "abc"}}, "Поле «status» должно быть одним из: hold, sold"},
      {"/api/journal/update",
       {{"id", id}, {"unlock_at", nullptr}},
       "Поле «unlock_at» должно быть числом от 1 до 100000000000"},
      {"/api/journal/update",
       {{"id", id}, {"result", "нож"}},
       "Поле «result» должно быть записью о выпавшем скине"},
      {"/api/journal/delete", {{"id", 5}}, "Поле «id» должно быть текстом"},
  };
  for (const Case& c : cases) {
    auto r = post(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(parse_json(r.body), Json({{"error", c.error}})) << c.body;
  }
  EXPECT_EQ(view().size(), 1u);
  EXPECT_EQ(view()[0]["status"], "hold");
  EXPECT_EQ(view()[0]["sold_price"], Json());
}

TEST_F(JournalRoutes, ThePriceRefreshNeedsTheReceivedSkin) {
  std::string bare = posted("/api/journal/add", {{"contract", contract}})["entry"]["id"];
  std::string nameless = posted(
      "/api/journal/add", {{"contract", contract}, {"result", {{"skin", "A Rifle | Red"}}}})["entry"]["id"];
  for (const std::string& id : {bare, nameless, std::string("0000000000")}) {
    auto r = post("/api/journal/price", {{"id", id}});
    EXPECT_EQ(r.status, 400) << id;
    EXPECT_EQ(parse_json(r.body), Json({{"error", "Сначала укажи, какой скин выпал"}})) << id;
  }
}

// The real catalogue and a price book with what the caches hold.
class JournalView : public JournalRoutes {
 protected:
  void SetUp() override {
    JournalRoutes::SetUp();
    db = SkinDB::build({});
    api.app.db.set(db);
    book = std::make_shared<PriceBook>(api.app.settings.get());
    api.app.prices.set(book);
  }
  void TearDown() override { set_lang("ru"); }
  test::CatalogueFake catalogue;
  std::shared_ptr<SkinDB> db;
  std::shared_ptr<PriceBook> book;
};

TEST_F(JournalView, TheReceivedSkinShowsItsPricesSalesAndLinks) {
  const std::string red = "AK-47 | Redline (Field-Tested)", blue = "AK-47 | Blue Laminate (Minimal Wear)";
  Json spec = {{{"name", "AK-47 | Красная линия"}, {"variant", "normal"}, {"float", 0.2}, {"count", 10}}};
  Json c = contract;
  c["spec"] = spec;
  posted("/api/journal/add", {{"contract", c}});
  posted("/api/journal/add",
         {{"contract", c}, {"result", {{"hash", blue}, {"skin", "AK-47 | Синий ламинат"}}}});
  posted("/api/journal/add",
         {{"contract", c}, {"result", {{"hash", red}, {"skin", "AK-47 | Красная линия"}}}});
  std::string stored = box.read("data/journal.json");

  book->apply_market(
      nlohmann::json::parse(test::market_list({test::market_item(red, "9.5", "3")}, 1700000000)));
  SalesEntry sales;
  sales.d7.n = 4;
  sales.d7.median = 9.1;
  sales.last_sale = 9.3;
  book->put_sales(red, sales);

  db->localize("zh");
  Json list = view();
  ASSERT_EQ(list.size(), 3u);
  // Newest first: the red one, priced.
  auto quote = book->quote([&](const Selector& q) { return q.sell(red, Source::market, book->sell_mode()); });
  ASSERT_TRUE(quote);
  EXPECT_EQ(list[0]["now_net"], quote->net);
  EXPECT_EQ(list[0]["now_ask"], quote->detail.ask ? Json(*quote->detail.ask) : Json());
  EXPECT_EQ(list[0]["now_bid"], Json());
  EXPECT_EQ(list[0]["sales"]["n7"], 4);
  EXPECT_EQ(list[0]["sales"]["last_sale"], 9.3);
  MarketLinks links = market_links(red, "ru");
  EXPECT_EQ(list[0]["links"], Json({{"market", links.market}, {"steam", links.steam}}));
  EXPECT_EQ(list[0]["result"]["skin"], "AK-47 | 红线");
  EXPECT_EQ(list[0]["spec"][0]["name"], "AK-47 | 红线");
  // A received skin without any price.
  EXPECT_EQ(list[1]["now_net"], Json());
  EXPECT_EQ(list[1]["sales"], Json());
  EXPECT_TRUE(list[1].contains("links"));
  // Nothing received yet: no prices at all.
  for (const char* key : {"now_net", "now_ask", "now_bid", "sales", "links"})
    EXPECT_FALSE(list[2].contains(key)) << key;
  // The file is the journal as it was.
  EXPECT_EQ(box.read("data/journal.json"), stored);
}

}  // namespace
}  // namespace orv::server
