// A language change while the page searches: every reply reads one
// published set of names, so no row mixes two languages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/data/skin_db.h"
#include "fakes/catalogue_fake.h"
#include "server/catalogue_routes.h"
#include "support/sandbox.h"

namespace orv {
namespace {

bool has_cyrillic(const std::string& s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    if ((a == 0xD0 || a == 0xD1) && (b & 0xC0) == 0x80) return true;
  }
  return false;
}
bool has_cjk(const std::string& s) {
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xF0) == 0xE0 && static_cast<unsigned char>(c) >= 0xE4) return true;
  return false;
}

TEST(ConcurrentNames, SearchRepliesNeverMixLanguagesWhileTheLanguageChanges) {
  test::Sandbox box;
  test::CatalogueFake fake;
  auto db = SkinDB::build({});
  db->localize("zh");  // both tables loaded before the race
  std::atomic<bool> done{false};
  std::atomic<int> replies{0}, mixed{0};
  std::thread searcher([&] {
    while (!done) {
      Json found = server::search_skins(*db, "ak");
      for (const Json& row : found) {
        std::string name = row["name"], coll = row["collection"];
        bool zh = has_cjk(coll), ru = has_cyrillic(coll);
        if ((zh && has_cyrillic(name)) || (ru && has_cjk(name))) ++mixed;
      }
      ++replies;
    }
  });
  for (int i = 0; i < 12; ++i) db->localize(i % 2 ? "zh" : "ru");
  done = true;
  searcher.join();
  EXPECT_GT(replies.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace orv
