// Doppler phases: an outcome whose finish has phases is one row per phase
// under its knife, priced apart where CSFloat's listings name the phase by
// its paint index, while the expected value keeps the name's price.
#include "core/data/doppler.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/calc/evaluation.h"
#include "core/verify/live_checks.h"
#include "support/fake_clock.h"
#include "support/loaded_market.h"
#include "support/sim_services.h"

namespace orv {
namespace {

TEST(DopplerPhases, TheTableHoldsEveryPhaseOnceWithOddsThatSumToOne) {
  const PhaseTable& t = phase_table();
  EXPECT_FALSE(t.source.empty());
  EXPECT_EQ(t.measured.size(), 10u);  // a date, YYYY-MM-DD
  struct Finish {
    const std::vector<DopplerPhase>& phases;
    std::set<std::string> names;
  } finishes[] = {
      {t.doppler, {"Phase 1", "Phase 2", "Phase 3", "Phase 4", "Ruby", "Sapphire", "Black Pearl"}},
      {t.gamma_doppler, {"Phase 1", "Phase 2", "Phase 3", "Phase 4", "Emerald"}},
  };
  std::set<int> indexes;
  for (const Finish& f : finishes) {
    double sum = 0;
    std::set<std::string> names;
    for (const DopplerPhase& p : f.phases) {
      sum += p.odds;
      EXPECT_GT(p.odds, 0) << p.name;
      EXPECT_FALSE(p.paint_indexes.empty()) << p.name;
      names.insert(p.name);
      for (int i : p.paint_indexes) EXPECT_TRUE(indexes.insert(i).second) << "paint index " << i << " twice";
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_EQ(names, f.names);
  }
  // The finish is read from the English name, whatever the knife.
  test::LoadedMarket m;
  int doppler = 0;
  // A plain loop: clang 14 cannot take libstdc++ 12's views over this map.
  for (const auto& [name, s] : m.db->rare_skins()) {
    const bool named = s->name_en().ends_with("| Doppler") || s->name_en().ends_with("| Gamma Doppler");
    EXPECT_EQ(phases_of(*s) != nullptr, named) << s->name_en();
    doppler += named;
  }
  EXPECT_GT(doppler, 20);
}

// Five Chroma 2 Covert skins: the Chroma knives, five of them Doppler.
std::vector<ContractInput> chroma2_contract(const SkinDB& db) {
  const Skin* covert = nullptr;
  for (const Skin* s : db.skins())
    if (s->coll_en() == "The Chroma 2 Collection" && s->rarity_idx() == RARE_IDX - 1) {
      covert = s;
      break;
    }
  EXPECT_NE(covert, nullptr);
  return std::vector<ContractInput>(5, ContractInput{covert, 0.12, Variant::Normal, std::nullopt});
}

TEST(DopplerPhases, AChroma2ContractSplitsItsDopplerKnivesAndKeepsItsExpectedValue) {
  test::FastClock clock{1.76e9};
  test::ScopedClock scoped{&clock};
  test::LoadedMarket m(clock.now());
  test::SimServices sim(test::SimServices::fixture_options());
  std::vector<ContractInput> in = chroma2_contract(*m.db);
  EvalOptions o;
  ContractResult blind = evaluate(*m.db, m.book->view(), in, o);

  int knives = 0;
  for (const OutcomeRow& row : blind.outputs) {
    SCOPED_TRACE(row.name);
    if (!phases_of(*row.skin)) {
      EXPECT_TRUE(row.phases.empty());
      continue;
    }
    ++knives;
    ASSERT_EQ(row.phases.size(), 7u);
    double sum = 0;
    for (const PhaseRow& p : row.phases) {
      sum += p.prob;
      EXPECT_FALSE(p.net) << "Market.CSGO's price is blind to phases";
      EXPECT_EQ(p.value, row.value);
    }
    EXPECT_NEAR(sum, row.prob, 1e-15);
  }
  EXPECT_EQ(knives, 5);

  // The phases priced from the simulated CSFloat listings, which carry the
  // paint index of their phase.
  m.book->set_csfloat_key("demo");
  PhaseListings listings = phase_listings_for(*m.book, blind);
  EXPECT_TRUE(listings.errors.empty());
  EXPECT_EQ(listings.map.size(), 5u);
  o.live.phase_listings = &listings.map;
  ContractResult priced = evaluate(*m.db, m.book->view(), in, o);
  EXPECT_EQ(priced.ev, blind.ev);
  EXPECT_EQ(priced.profit, blind.profit);
  EXPECT_EQ(priced.p_profit, blind.p_profit);
  int apart = 0;
  for (const OutcomeRow& row : priced.outputs) {
    if (row.phases.empty()) continue;
    std::map<std::string, double> net;
    for (const PhaseRow& p : row.phases)
      if (p.net) net[p.phase->name] = *p.net;
    ASSERT_TRUE(row.quote);
    // The name's price is its cheapest phase's; the rare phases cost more.
    double cheapest = 1e300;
    for (const auto& [name, x] : net) cheapest = std::min(cheapest, x);
    EXPECT_NEAR(cheapest, row.quote->net, 1e-9) << row.name;
    if (net.count("Ruby") && net.count("Phase 1")) {
      EXPECT_GT(net["Ruby"], net["Phase 1"]) << row.name;
      ++apart;
    }
    // A phase without a listing keeps the name's price, marked blind.
    for (const PhaseRow& p : row.phases)
      if (!p.net) {
        EXPECT_EQ(p.value, row.value);
      }
  }
  EXPECT_GT(apart, 0);

  // The reply: phases after the row's fields, one record per phase.
  Json j = priced.to_json();
  for (const Json& row : j["outputs"]) {
    if (!row.contains("phases")) continue;
    EXPECT_EQ(std::prev(row.end()).key(), "phases");
    EXPECT_EQ(row["phases"].size(), 7u);
    EXPECT_EQ(row["phases"][0]["phase"], "Phase 1");
    EXPECT_TRUE(row["phases"][0].contains("net"));
  }
}

}  // namespace
}  // namespace orv
