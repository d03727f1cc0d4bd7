// Nonsense is refused, not answered 2xx: a favourite or a journal entry
// without skins, a negative cost, an unknown status and a scan flag given as
// a word each get 400 naming the field, and nothing is stored.
#include <gtest/gtest.h>

#include "core/scanner/scan_params.h"
#include "core/util/errors.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

using test::raw_post;

TEST(Refusals, ContractsWithoutSkinsAndImpossibleFieldsGet400NamingTheField) {
  test::Sandbox box;
  test::TestApi api;
  api.app.loading.set_ready();
  const Json spec = Json::array({Json{{"skin_id", 1}, {"name", "AK-47 | Redline"}, {"float", 0.2}, {"count", 10}}});
  struct Case {
    const char* path;
    Json body;
    std::string error;
  } cases[] = {
      {"/api/favorites/add", Json{{"contract", Json{{"a", 1}}}},
       "В избранное можно добавить только контракт со списком скинов"},
      {"/api/favorites/add", Json{{"contract", Json{{"spec", Json::array()}}}},
       "В избранное можно добавить только контракт со списком скинов"},
      {"/api/journal/add", Json{{"contract", Json{{"a", 1}}}}, "Поле «spec» должно быть списком скинов"},
      {"/api/journal/add", Json{{"contract", Json{{"spec", spec}, {"cost", -1}}}},
       "Поле «cost» должно быть числом от 0 до "},
      {"/api/journal/add", Json{{"contract", Json{{"spec", spec}, {"ev", -5}}}}, "Поле «ev» должно быть числом от 0 до "},
      {"/api/journal/update", Json{{"id", "abc123"}, {"status", "abc"}}, "Поле «status» должно быть одним из: hold, sold"},
  };
  for (const auto& c : cases) {
    auto r = raw_post(api.port(), c.path, c.body.dump());
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body;
    EXPECT_EQ(parse_json(r.body)["error"].get<std::string>().rfind(c.error, 0), 0u) << r.body;
  }
  EXPECT_FALSE(std::filesystem::exists(box.data() / "favorites.json"));
  EXPECT_FALSE(std::filesystem::exists(box.data() / "journal.json"));
}

TEST(Refusals, AScanFlagIsYesOrNoNeverAWord) {
  for (const char* key : {"stattrak", "souvenir", "mix", "all_variants"}) {
    for (const Json& bad : {Json("abc"), Json("true"), Json(2), Json::array()}) {
      try {
        ScanParams::from_json(Json{{key, bad}});
        ADD_FAILURE() << key << " " << bad;
      } catch (const RequestError& e) {
        EXPECT_EQ(std::string(e.what()), "Поле «" + std::string(key) + "» должно быть true или false");
      }
    }
    EXPECT_TRUE(ScanParams::from_json(Json{{"stattrak", true}}).stattrak);
    EXPECT_TRUE(ScanParams::from_json(Json{{"stattrak", 1}}).stattrak);
    EXPECT_FALSE(ScanParams::from_json(Json{{"stattrak", false}}).stattrak);
    EXPECT_FALSE(ScanParams::from_json(Json{{"stattrak", nullptr}}).stattrak);
  }
}

}  // namespace
}  // namespace orv::server
