// The registry of the outside price services: every service once, every key
// field a setting, every time-out owned by one service, a pacer for each
// paced kind of request, and page texts the translation table covers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/data/settings.h"
#include "core/i18n/translate.h"
#include "core/net/urls.h"
#include "core/prices/price_book.h"
#include "core/prices/service_registry.h"
#include "core/util/strings.h"
#include "support/sandbox.h"

namespace orv {
namespace {

TEST(ServiceRegistry, EveryServiceOnceAndEveryKeyASettingWithItsPage) {
  std::set<std::string_view> ids, fields;
  for (const PriceService* s : price_services()) {
    SCOPED_TRACE(s->id());
    EXPECT_TRUE(ids.insert(s->id()).second) << "listed twice";
    EXPECT_EQ(find_service(s->id()), s);
    EXPECT_FALSE(s->name().empty());
    if (!s->keyed()) continue;
    EXPECT_TRUE(fields.insert(s->key_field()).second) << "a key field shared";
    EXPECT_NE(settings_field(s->key_field()), nullptr) << "the key field is no row of the settings";
    EXPECT_FALSE(s->about().empty());
    EXPECT_FALSE(s->key_help().empty());
    EXPECT_NO_THROW(site_host(s->key_site()));
  }
  EXPECT_EQ(find_service("nothing"), nullptr);
  // The keyed ones in the order of the status flags.
  std::vector<std::string_view> keyed;
  for (const PriceService* s : keyed_services()) keyed.push_back(s->id());
  EXPECT_EQ(keyed, (std::vector<std::string_view>{"skinstrack", "cs2cap", "market", "csfloat"}));
  // Skinstrack's key before the plain settings, the others after them.
  std::vector<std::string_view> turns;
  for (const PriceService* s : services_by_key_turn()) turns.push_back(s->id());
  EXPECT_EQ(turns, (std::vector<std::string_view>{"skinstrack", "market", "csfloat", "cs2cap"}));
}

TEST(ServiceRegistry, EveryTimeOutBelongsToOneService) {
  const std::pair<const char*, double NetTimeouts::*> all[] = {
      {"nameids", &NetTimeouts::nameids},       {"depth", &NetTimeouts::depth},
      {"sales", &NetTimeouts::sales},           {"cs2cap", &NetTimeouts::cs2cap},
      {"csfloat", &NetTimeouts::csfloat},       {"market_api", &NetTimeouts::market_api},
      {"market_offers", &NetTimeouts::market_offers}, {"skinstrack", &NetTimeouts::skinstrack},
  };
  for (const auto& [what, member] : all) {
    int owners = 0;
    for (const PriceService* s : price_services())
      for (const ServiceTimeout& t : s->timeouts()) owners += t.seconds == member;
    EXPECT_EQ(owners, 1) << what;
  }
}

TEST(ServiceRegistry, EachPacedKindOfRequestHasItsOwnPacerInEveryBook) {
  test::Sandbox box;
  PriceBook a(std::make_shared<Settings>()), b(std::make_shared<Settings>());
  std::set<const Pacer*> seen;
  size_t lanes = 0;
  for (const PriceService* s : price_services()) {
    for (size_t i = 0; i < s->pacing().size(); ++i) {
      SCOPED_TRACE(std::string(s->id()) + " " + std::string(s->pacing()[i].what));
      EXPECT_EQ(a.pacer(*s, i).spacing(), s->pacing()[i].spacing);
      EXPECT_TRUE(seen.insert(&a.pacer(*s, i)).second);
      EXPECT_TRUE(seen.insert(&b.pacer(*s, i)).second);
      ++lanes;
    }
    EXPECT_THROW(a.pacer(*s, s->pacing().size()), AppError);
  }
  // Steam's histograms and listing pages, CS2Cap and CSFloat.
  EXPECT_EQ(lanes, 4u);
  EXPECT_EQ(a.pacer(*find_service("steam"), 0).spacing(), DEPTH_DELAY);
  EXPECT_EQ(a.pacer(*find_service("steam"), 1).spacing(), SALES_DELAY);
}

// The page shows each keyed service's texts as the status sends them,
// translated by the table the program ships.
TEST(ServiceRegistry, ThePageTextsOfEveryKeyedServiceTranslate) {
  auto t = Translator::from_file(std::filesystem::path(ORVN_SOURCE_DIR) / "static" / "i18n.json");
  for (const PriceService* s : keyed_services()) {
    for (std::string_view text : {s->about(), s->key_help()}) {
      for (const char* lang : {"en", "zh"}) {
        std::string out = t->translate(text, lang);
        EXPECT_FALSE(has_cyrillic(out)) << lang << ": " << text << " gave " << out;
      }
    }
  }
}

}  // namespace
}  // namespace orv
