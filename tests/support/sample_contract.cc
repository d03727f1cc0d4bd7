#include "support/sample_contract.h"

#include "core/calc/evaluation.h"
#include "support/contract_world.h"

namespace orv::test {

Json sample_contract() {
  World w;
  w.skin({"a-ms1",
          "A Gun | One",
          "Mil-Spec Grade",
          "set-a",
          "The A Collection",
          0.0,
          1.0,
          true,
          false,
          {"crate-a"}});
  w.skin({"a-r1",
          "A Rifle | Red",
          "Restricted",
          "set-a",
          "The A Collection",
          0.0,
          1.0,
          true,
          false,
          {"crate-a"}});
  w.skin({"a-r2",
          "A Rifle | Blue",
          "Restricted",
          "set-a",
          "The A Collection",
          0.0,
          0.5,
          false,
          false,
          {"crate-a"}});
  const SkinDB& db = w.db();
  for (const Skin* s : db.all())
    for (int wi = 0; wi < WEAR_COUNT; ++wi)
      w.market(s->market_name(wi, Variant::Normal), s->id() == "a-ms1" ? 1.0 : 7.5);
  Json result = evaluate(db, w.view(), w.ins(10, "a-ms1", 0.2), {}).to_json();
  result["spec"] = Json::array({{{"skin_id", "a-ms1"},
                                 {"name", "A Gun | One"},
                                 {"variant", "normal"},
                                 {"float", 0.2},
                                 {"count", 10},
                                 {"price", nullptr},
                                 {"image", "https://img.example/a.png"}}});
  return result;
}

}  // namespace orv::test
