#include "core/calc/evaluation.h"

#include <gtest/gtest.h>

#include <numeric>

#include "core/util/errors.h"
#include "support/contract_world.h"

namespace orv {
namespace {

using test::SkinSpec;
using test::World;


// Two collections with cases, one without, one with nothing above Classified;
// a knife in both cases.
World base_world() {
  World w;
  w.skin({"a-ms1", "A Gun | One", "Mil-Spec Grade", "set-a", "The A Collection", 0.0, 1.0, true, true, {"crate-a"}});
  w.skin({"a-ms2", "A Gun | Two", "Mil-Spec Grade", "set-a", "The A Collection", 0.06, 0.80, true, false, {"crate-a"}});
  w.skin({"a-r1", "A Rifle | Red", "Restricted", "set-a", "The A Collection", 0.0, 1.0, true, false, {"crate-a"}});
  w.skin({"a-r2", "A Rifle | Blue", "Restricted", "set-a", "The A Collection", 0.0, 0.5, false, false, {"crate-a"}});
  w.skin({"a-cv1", "A Sniper | Gold", "Covert", "set-a", "The A Collection", 0.0, 0.8, true, true, {"crate-a"}});
  w.skin({"b-ms1", "B Gun | Green", "Mil-Spec Grade", "set-b", "The B Collection", 0.0, 1.0, true, false, {"crate-b"}});
  w.skin({"b-r1", "B Rifle | Sun", "Restricted", "set-b", "The B Collection", 0.1, 0.6, true, false, {"crate-b"}});
  w.skin({"b-cv1", "B Sniper | Ice", "Covert", "set-b", "The B Collection", 0.0, 1.0, true, false, {"crate-b"}});
  w.skin({"c-cv1", "C Pistol | Mud", "Covert", "set-c", "The C Collection", 0.0, 1.0, true, false, {}});
  w.skin({"d-c1", "D Smg | Ash", "Classified", "set-d", "The D Collection", 0.0, 1.0, true, false, {"crate-d"}});
  w.knife("k-fade", "★ Knife | Fade", {"crate-a", "crate-b"});
  w.knife("k-night", "★ Knife | Night", {"crate-a"}, /*stattrak=*/false);
  w.knife("g-web", "★ Gloves | Web", {"crate-b"});
  return w;
}

// Every wear and variant of every record priced on Market.CSGO.
void price_everything(World& w, double price = 1.0) {
  const SkinDB& db = w.db();
  for (const Skin* s : db.all())
    for (int wi = 0; wi < WEAR_COUNT; ++wi)
      for (Variant v : {Variant::Normal, Variant::StatTrak, Variant::Souvenir}) w.market(s->market_name(wi, v), price);
}

std::string contract_error(World& w, const std::vector<ContractInput>& in, EvalOptions o = {}) {
  try {
    evaluate(w.db(), w.view(), in, o);
  } catch (const ContractError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(Evaluate, ValidationMessagesInTheirOrder) {
  World w = base_world();
  price_everything(w);
  auto mix = [&](std::vector<ContractInput> a, const std::vector<ContractInput>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Skin* knife = w.db().rare_skins().at("k-fade");
  struct Case {
    std::vector<ContractInput> inputs;
    std::string message;
  } cases[] = {
      {{}, "В контракте нет скинов: нужно 10 скинов одной редкости (тайных — 5)"},
      {mix(w.ins(5, "a-ms1", 0.2), w.ins(5, "a-r1", 0.2)), "Все скины должны быть одной редкости"},
      {std::vector<ContractInput>(5, ContractInput{knife, 0.1, Variant::Normal, {}}), "Ножи и перчатки в контракт класть нельзя"},
      {w.ins(10, "a-cv1", 0.2), "Нужно ровно 5 скинов (тайные меняются по 5 на нож или перчатки)"},
      {w.ins(5, "d-c1", 0.2), "Нужно ровно 10 скинов"},
      {mix(w.ins(4, "a-cv1", 0.2), w.ins(1, "a-cv1", 0.2, Variant::Souvenir)), "Сувенирные скины на нож обменять нельзя"},
      {mix(w.ins(9, "a-ms1", 0.2, Variant::StatTrak), w.ins(1, "a-ms1", 0.2)), "StatTrak нельзя смешивать с обычными скинами"},
      {mix(w.ins(9, "a-ms2", 0.2), {w.in("a-ms2", 0.9)}), "Float 0.9 вне диапазона A Gun | Two (0.06–0.8)"},
      {mix(w.ins(9, "a-ms1", 0.2), {w.in("a-ms1", 1.5)}), "Float 1.5 вне диапазона A Gun | One (0.0–1.0)"},
      {w.ins(5, "c-cv1", 0.2), "C Pistol | Mud: коллекция не из кейса, ножа за неё не дадут"},
      {w.ins(10, "d-c1", 0.2), "В коллекции The D Collection нет скинов редкости выше, D Smg | Ash класть нельзя"},
  };
  for (const auto& c : cases) EXPECT_EQ(contract_error(w, c.inputs), c.message);

  // Normal and souvenir inputs mix below Covert, and yield normal outcomes.
  auto ok = evaluate(w.db(), w.view(), mix(w.ins(5, "a-ms1", 0.2), w.ins(5, "a-ms1", 0.2, Variant::Souvenir)), {});
  EXPECT_FALSE(ok.stattrak);
  // An input without any price.
  World bare = base_world();
  EXPECT_EQ(contract_error(bare, bare.ins(10, "a-ms1", 0.2)), "Нет цены на A Gun | One (Field-Tested)");
}

TEST(Evaluate, FloatToleranceAtTheRangeEdges) {
  World w = base_world();
  price_everything(w);
  auto at = [&](double f) {
    auto in = w.ins(9, "a-ms2", 0.3);
    in.push_back(w.in("a-ms2", f));
    return contract_error(w, in);
  };
  EXPECT_EQ(at(0.80 + 0.5e-09), "(accepted)");
  EXPECT_EQ(at(0.06 - 0.5e-09), "(accepted)");
  EXPECT_EQ(at(0.80 + 2e-09).rfind("Float ", 0), 0u);
  EXPECT_EQ(at(0.06 - 2e-09).rfind("Float ", 0), 0u);
}

TEST(Evaluate, QueuesTakeLadderPricesCheapestFirstAndRepeatTheLastWhenShort) {
  World w = base_world();
  price_everything(w, 5.0);
  std::string name = "A Gun | One (Field-Tested)";
  LadderMap ladders{{name, {{1.00, 1}, {1.50, 2}}}};  // two units
  EvalOptions o;
  o.buy = Source::steam;
  o.live.ladders = &ladders;
  w.listing(name, 2.0);  // a Steam buy price for the rest
  auto in = w.ins(3, "a-ms1", 0.2);
  auto more = w.ins(7, "a-ms1", 0.5);  // Battle-Scarred: no ladder
  in.insert(in.end(), more.begin(), more.end());
  for (const std::string& n : {std::string("A Gun | One (Battle-Scarred)")}) w.listing(n, 3.0);
  ContractResult r = evaluate(w.db(), w.view(), in, o);
  EXPECT_EQ(r.inputs[0].price, 1.00);
  EXPECT_EQ(r.inputs[1].price, 1.50);
  EXPECT_EQ(r.inputs[2].price, 1.50);
  EXPECT_EQ(r.inputs[0].source, QuoteSource::steam);
  EXPECT_EQ(r.inputs[3].price, 3.0);  // from the buy quote
  EXPECT_TRUE(r.ladder_used);
  EXPECT_EQ(r.ladder_short, std::vector<std::string>{name});
}

TEST(Evaluate, TheLadderOrTheOfferListWhicheverFillsCheaper) {
  World w = base_world();
  price_everything(w, 5.0);
  std::string name = "A Gun | One (Field-Tested)";
  struct Case {
    std::vector<LadderPoint> ladder;
    std::vector<double> list;
    QuoteSource want;
    double first;
  } cases[] = {
      {{{1.0, 10}}, {0.9, 2.0}, QuoteSource::steam, 1.0},   // 10 × 1.0 < 0.9 + 9 × 2.0
      {{{1.0, 10}}, {0.9, 0.95}, QuoteSource::market, 0.9},  // 0.9 + 9 × 0.95 < 10
      {{{1.0, 10}}, {1.0}, QuoteSource::steam, 1.0},          // a tie goes to Steam
  };
  for (const auto& c : cases) {
    LadderMap ladders{{name, c.ladder}};
    MarketListMap lists{{name, c.list}};
    EvalOptions o;
    o.buy = Source::best;
    o.live.ladders = &ladders;
    o.live.market_lists = &lists;
    ContractResult r = evaluate(w.db(), w.view(), w.ins(10, "a-ms1", 0.2), o);
    EXPECT_EQ(r.inputs[0].source, c.want);
    EXPECT_EQ(r.inputs[0].price, c.first);
    for (const auto& row : r.inputs) EXPECT_EQ(row.source, c.want);
  }
}

TEST(Evaluate, AnEmptyOfferListMarksTheNameShortOnlyInMarketBuying) {
  World w = base_world();
  price_everything(w, 5.0);
  std::string name = "A Gun | One (Field-Tested)";
  MarketListMap lists{{name, {}}};
  for (Source buy : {Source::market, Source::best}) {
    EvalOptions o;
    o.buy = buy;
    o.live.market_lists = &lists;
    ContractResult r = evaluate(w.db(), w.view(), w.ins(10, "a-ms1", 0.2), o);
    EXPECT_EQ(r.inputs[0].price, 5.0);  // priced by the buy quote
    EXPECT_EQ(r.ladder_short.empty(), buy != Source::market);
    EXPECT_FALSE(r.ladder_used);
    EXPECT_TRUE(r.market_float_used);  // lists were given and a row is a Market.CSGO price
  }
}

TEST(Evaluate, AKnifeInTwoPoolsIsOneRowAndTheChancesSumToOne) {
  World w = base_world();
  price_everything(w, 2.0);
  auto in = w.ins(3, "a-cv1", 0.2);
  auto b = w.ins(2, "b-cv1", 0.2);
  in.insert(in.end(), b.begin(), b.end());
  ContractResult r = evaluate(w.db(), w.view(), in, {});
  // A: Fade, Night (3/5 shared by 2); B: Fade, Web (2/5 shared by 2).
  ASSERT_EQ(r.outputs.size(), 3u);
  double total = 0;
  for (const auto& o : r.outputs) {
    total += o.prob;
    if (o.skin->name_en() == "★ Knife | Fade") {
      EXPECT_DOUBLE_EQ(o.prob, 0.3 + 0.2);
    }
    if (o.skin->name_en() == "★ Knife | Night") {
      EXPECT_DOUBLE_EQ(o.prob, 0.3);
    }
    if (o.skin->name_en() == "★ Gloves | Web") {
      EXPECT_DOUBLE_EQ(o.prob, 0.2);
    }
  }
  EXPECT_DOUBLE_EQ(total, 1.0);
  EXPECT_TRUE(r.rare_out);
  EXPECT_TRUE(r.mixed);
  EXPECT_EQ(r.main_input, "A Sniper | Gold");
  // StatTrak inputs yield only the StatTrak knives.
  ContractResult st = evaluate(w.db(), w.view(), w.ins(5, "a-cv1", 0.2, Variant::StatTrak), {});
  ASSERT_EQ(st.outputs.size(), 1u);
  EXPECT_EQ(st.outputs[0].name.rfind("★ StatTrak™ Knife | Fade", 0), 0u);
}

TEST(Evaluate, ThinAndIlliquidOutcomes) {
  World w = base_world();
  price_everything(w, 1.0);
  w.market("A Rifle | Red (Field-Tested)", 30.0, 10);
  EvalOptions o;
  o.min_out_volume = 15;
  ContractResult r = evaluate(w.db(), w.view(), w.ins(10, "a-ms1", 0.2), o);
  const OutcomeRow& red = r.outputs[0];  // the highest net comes first
  EXPECT_EQ(red.name, "A Rifle | Red (Field-Tested)");
  EXPECT_TRUE(red.thin);
  EXPECT_TRUE(red.illiquid);
  EXPECT_DOUBLE_EQ(*red.net(), 30.0 * 0.95);
  EXPECT_EQ(red.value, 0.0);
  ContractResult liquid = evaluate(w.db(), w.view(), w.ins(10, "a-ms1", 0.2), {});
  EXPECT_FALSE(liquid.outputs[0].illiquid);
  EXPECT_TRUE(liquid.outputs[0].thin);
  EXPECT_GT(liquid.ev, r.ev);
  EXPECT_GT(liquid.p_profit, r.p_profit);
}

TEST(Evaluate, MissingOutcomePricesCountZeroAndAreListed) {
  World w = base_world();
  price_everything(w, 1.0);
  World bare = base_world();
  for (const Skin* s : bare.db().all())
    for (int wi = 0; wi < WEAR_COUNT; ++wi) bare.market(s->market_name(wi, Variant::Normal), 1.0);
  // Outcomes exist on the market only as normal items; a StatTrak contract names them without prices.
  ContractResult r = evaluate(bare.db(), bare.view(), bare.ins(10, "a-ms1", 0.2, Variant::Normal), {});
  EXPECT_TRUE(r.missing.empty());
  bare.market("StatTrak™ A Gun | One (Field-Tested)", 1.0);
  ContractResult st = evaluate(bare.db(), bare.view(), bare.ins(10, "a-ms1", 0.2, Variant::StatTrak), {});
  EXPECT_EQ(st.missing.size(), 2u);
  EXPECT_EQ(st.ev, 0.0);
  for (const auto& o : st.outputs) EXPECT_EQ(o.value, 0.0);
}

TEST(Evaluate, PreliminaryOnlyForAskPricesWhereTheUserWantsHistory) {
  World w = base_world();
  price_everything(w);
  struct Case {
    std::optional<SellMode> asked;
    SellMode book;
    Source sell;
    bool preliminary;
    const char* word;
  } cases[] = {
      {SellMode::ask, SellMode::history, Source::steam, true, "ask"},
      {SellMode::ask, SellMode::history, Source::best, true, "ask"},
      {SellMode::ask, SellMode::history, Source::market, false, "ask"},
      {SellMode::ask, SellMode::bid, Source::steam, false, "ask"},
      {std::nullopt, SellMode::history, Source::steam, false, "history"},
      {std::nullopt, SellMode::bid, Source::market, false, "bid"},
  };
  for (const auto& c : cases) {
    EvalOptions o;
    o.sell = c.sell;
    o.sell_mode = c.asked;
    ContractResult r = evaluate(w.db(), w.view(c.book), w.ins(10, "a-ms1", 0.2), o);
    EXPECT_EQ(r.preliminary, c.preliminary);
    EXPECT_EQ(r.sell_mode, c.word);
  }
}

TEST(Evaluate, OwnPricesOfZeroGiveZeroCostAndZeroReturn) {
  World w = base_world();
  price_everything(w);
  std::vector<ContractInput> in;
  for (int i = 0; i < 10; ++i) in.push_back(w.in("a-ms1", 0.2, Variant::Normal, 0.0));
  ContractResult r = evaluate(w.db(), w.view(), in, {});
  EXPECT_EQ(r.cost, 0.0);
  EXPECT_EQ(r.roi, 0.0);
  EXPECT_GT(r.ev, 0.0);
  EXPECT_EQ(r.inputs[0].source, QuoteSource::own);
  EXPECT_EQ(r.to_json()["inputs"][0]["source"], "своя");
}

TEST(Evaluate, TheSameInputsGiveTheSameResultAndStayUnchanged) {
  World w = base_world();
  price_everything(w);
  auto in = w.ins(10, "a-ms1", 0.2);
  auto copy = in;
  Json first = evaluate(w.db(), w.view(), in, {}).to_json();
  Json second = evaluate(w.db(), w.view(), in, {}).to_json();
  EXPECT_EQ(first, second);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(in[i].flt, copy[i].flt);
    EXPECT_EQ(in[i].price, copy[i].price);
  }
}

TEST(Evaluate, TheResultRecordHasEveryFieldInItsOrderAndNothingInternal) {
  World w = base_world();
  price_everything(w);
  Json j = evaluate(w.db(), w.view(), w.ins(10, "a-ms1", 0.2), {}).to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "rarity_in", "rarity_in_color", "rarity_out", "rarity_out_color", "stattrak", "rare_out", "buy",
                      "sell", "cost", "ev", "profit", "roi", "p_profit", "avg_norm", "norm_limit", "norm_floor", "safe",
                      "segments", "main_input", "mixed", "ladder_used", "market_float_used", "premium_used",
                      "sell_mode", "preliminary", "ladder_short", "inputs", "outputs", "missing"}));
  std::string text = j.dump();
  EXPECT_EQ(text.find("\"_"), std::string::npos);
  EXPECT_EQ(j["rarity_in"], "Армейское");
  EXPECT_EQ(j["rarity_out"], "Запрещённое");
  EXPECT_EQ(j["outputs"][0].size(), 19u);
  EXPECT_EQ(j["inputs"][0].size(), 17u);
}

// The scanner's way: a shared quote cache, the names left out and filled on
// the results it keeps. Each contract's record must be the plain call's,
// whatever was evaluated before it on the same thread.
TEST(Evaluate, NamesFilledLaterAndCachedQuotesGiveThePlainRecord) {
  World w = base_world();
  const std::string unpriced = "StatTrak™ A Rifle | Red (Field-Tested)";  // listed as missing
  for (const Skin* s : w.db().all())
    for (int wi = 0; wi < WEAR_COUNT; ++wi)
      for (Variant v : {Variant::Normal, Variant::StatTrak, Variant::Souvenir})
        if (s->market_name(wi, v) != unpriced) w.market(s->market_name(wi, v), 2.0);
  w.market("A Rifle | Red (Field-Tested)", 9.0);
  SalesEntry busy;
  busy.d30 = {12, 1.6, 0.9, 2.5};
  w.sales("A Rifle | Red (Field-Tested)", busy);
  w.sales("★ Knife | Fade (Minimal Wear)", busy);
  for (int wi = 0; wi < WEAR_COUNT; ++wi) w.listing(w.db().skin("b-ms1")->market_name(wi, Variant::Normal), 1.0, 50, 0.5);
  auto mix = [&](std::vector<ContractInput> a, const std::vector<ContractInput>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<ContractInput> inputs;
    Source buy = Source::market;
  } cases[] = {
      {"one skin", w.ins(10, "a-ms1", 0.2)},
      {"StatTrak, a name missing", w.ins(10, "a-ms1", 0.2, Variant::StatTrak)},
      {"two collections, three floats", mix(mix(w.ins(6, "a-ms1", 0.2), w.ins(3, "b-ms1", 0.5)), {w.in("a-ms2", 0.07)})},
      {"a knife from two cases", mix(w.ins(3, "a-cv1", 0.1), w.ins(2, "b-cv1", 0.3))},
      {"buy orders, fitted by name", w.ins(10, "b-ms1", 0.2), Source::order},
  };
  const PriceView view = w.view();
  QuoteCache quotes(view, w.db().record_count());
  std::vector<Json> plain;
  for (const Case& c : cases) {
    EvalOptions o;
    o.buy = c.buy;
    plain.push_back(evaluate_full(w.db(), view, c.inputs, o).to_json());
  }
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + ", round " + std::to_string(round));
      EvalOptions o;
      o.buy = cases[i].buy;
      o.quotes = &quotes;
      o.texts = false;
      ContractResult r = evaluate_full(w.db(), view, cases[i].inputs, o);
      if (i == 1) {
        EXPECT_FALSE(r.missing.empty());
      }
      for (const InputRow& in : r.inputs) EXPECT_TRUE(in.name.empty() && in.skin_name.empty() && in.collection.empty());
      for (const Segment& seg : r.segments) EXPECT_TRUE(seg.wears.empty() && seg.in_wears.empty());
      fill_texts(r);
      EXPECT_EQ(r.to_json(), plain[i]);
    }
}

TEST(SalesBrief, NoneEntriesAndFullEntries) {
  World w = base_world();
  SalesEntry none;
  none.none = true;
  w.sales("X", none);
  SalesEntry full;
  full.d7 = {3, 1.5, 1.0, 2.0};
  full.d30 = {12, 1.6, 0.9, 2.5};
  full.last_sale = 1.69e9;
  w.sales("Y", full);
  EXPECT_EQ(sales_brief(w.view(), "X"), parse_json(R"({"none": true})"));
  EXPECT_EQ(sales_brief(w.view(), "Y"),
            parse_json(R"({"n7": 3, "m7": 1.5, "n30": 12, "m30": 1.6, "min30": 0.9, "max30": 2.5, "last_sale": 1690000000.0})"));
  EXPECT_TRUE(sales_brief(w.view(), "Z").is_null());
}

}  // namespace
}  // namespace orv
