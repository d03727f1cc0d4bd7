// The demo dataset shipped with the simulator: a complete little market, and
// exactly what its script cuts out of the real fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "core/util/fs.h"
#include "sim/dataset.h"
#include "support/python.h"
#include "support/sandbox.h"

namespace orv::sim {
namespace {

TEST(SimDemo, HoldsContractsOfEveryRarityWithKnivesAndGloves) {
  Dataset demo = load_dataset(demo_dir());
  World w = build_world(demo);
  // Collections with inputs of a rarity and outcomes one above it.
  std::map<std::string, std::set<int>> rarities;
  std::set<std::string> rare_names;
  for (const Item& it : w.items()) {
    if (it.name.rarity_idx == kRareIdx)
      rare_names.insert(it.name.base);
    else
      rarities[it.name.collection].insert(it.name.rarity_idx);
  }
  for (int r = 0; r < 5; ++r) {
    bool found = false;
    for (const auto& [coll, rs] : rarities) found = found || (rs.count(r) && rs.count(r + 1));
    EXPECT_TRUE(found) << "no contract from rarity " << r;
  }
  bool knife = false, glove = false;
  for (const std::string& n : rare_names) {
    knife = knife || n.find("Knife") != std::string::npos;
    glove = glove || n.find("Gloves") != std::string::npos || n.find("Wraps") != std::string::npos;
  }
  EXPECT_TRUE(knife);
  EXPECT_TRUE(glove);
  EXPECT_TRUE(w.find("★ StatTrak™ Butterfly Knife"));  // a knife without wears
  for (const char* lang : kLanguages) EXPECT_TRUE(demo.localization.count(lang)) << lang;
  ASSERT_TRUE(demo.price_levels);
  size_t real = 0;
  for (const Item& it : w.items()) real += it.real_level;
  EXPECT_GT(real, w.items().size() * 9 / 10);
}

TEST(SimDemo, IsWhatItsScriptCutsFromTheFixtures) {
  if (!std::filesystem::exists(test::fixture("skins.json"))) GTEST_SKIP() << "no real fixtures here";
  test::Sandbox box;
  std::string script = (std::filesystem::path(ORVN_SOURCE_DIR) / "tools/sim/cut_demo.py").string();
  test::run_python("import runpy, sys\nsys.argv = ['cut_demo.py', '--fixtures', '" +
                   test::fixture("").string() + "', '--out', '" + box.root().string() +
                   "']\nrunpy.run_path('" + script + "', run_name='__main__')\n");
  for (const auto& entry : std::filesystem::directory_iterator(demo_dir())) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    EXPECT_EQ(box.read(name), *read_file(entry.path())) << name << " differs from a fresh cut";
  }
}

}  // namespace
}  // namespace orv::sim
