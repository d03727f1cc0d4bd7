#include "core/journal/journal.h"

#include <gtest/gtest.h>

#include "core/util/errors.h"
#include "core/util/fs.h"
#include "support/captured_stderr.h"
#include "support/fake_clock.h"
#include "support/python.h"
#include "support/sample_contract.h"
#include "support/sandbox.h"

namespace orv::journal {
namespace {

class JournalTest : public ::testing::Test {
 protected:
  test::Sandbox box;
  test::FastClock clock{1.7e9 + 0.25};
  test::ScopedClock scoped{&clock};
  Journal journal;
  Json contract = test::sample_contract();

  std::string file() { return box.read("data/journal.json"); }
  Json added(const Json& result = Json(), const Json* unlock = nullptr) {
    return journal.add(contract, result, unlock);
  }
};

TEST_F(JournalTest, AnEntryKeepsTheContractsFieldsWithTheirTypesInOrder) {
  Json e = added(Json{
      {"hash", "A Rifle | Red (Field-Tested)"}, {"skin", "A Rifle | Red"}, {"float", 0.21}, {"extra", 1}});
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "created", "unlock_at", "notified", "buy", "sell", "cost",
                                            "ev", "profit", "rarity_in", "rarity_out", "rarity_out_color",
                                            "spec", "outputs", "result", "sold_price", "status"}));
  EXPECT_EQ(e["id"].get<std::string>().size(), 10u);
  EXPECT_EQ(e["created"], 1.7e9 + 0.25);
  EXPECT_EQ(e["unlock_at"], 1.7e9 + 0.25 + 604800);
  EXPECT_EQ(e["notified"], false);
  EXPECT_EQ(e["buy"], "market");
  EXPECT_EQ(e["cost"], contract["cost"]);
  EXPECT_EQ(e["rarity_out"], "Запрещённое");
  EXPECT_EQ(e["rarity_out_color"], "#8847ff");
  EXPECT_EQ(e["spec"], Json::parse(R"([{"name": "A Gun | One", "variant": "normal", "float": 0.2, "count": 10,
                                        "image": "https://img.example/a.png", "price": null}])"));
  ASSERT_EQ(e["outputs"].size(), contract["outputs"].size());
  const Json& in = contract["outputs"][0];
  Json out = e["outputs"][0];
  EXPECT_EQ(out, (Json{{"name", in["name"]},
                       {"skin", in["skin"]},
                       {"wear", in["wear"]},
                       {"float", in["float"]},
                       {"prob", in["prob"]},
                       {"net", in["value"]},
                       {"image", in["image"]}}));
  // What the user received keeps the fields the program reads and shows.
  EXPECT_EQ(e["result"], Json::parse(R"j({"hash": "A Rifle | Red (Field-Tested)", "skin": "A Rifle | Red",
                                         "wear": null, "float": 0.21, "image": null})j"));
  EXPECT_TRUE(e["sold_price"].is_null());
  EXPECT_EQ(e["status"], "hold");

  // The file: the list, newest first, as Python writes it with indent=1.
  Json second = added();
  Json list = journal.all_entries();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second["id"]);
  EXPECT_EQ(list[1], e);
  EXPECT_EQ(file(), test::python_json_dumps(file(), "indent=1, ensure_ascii=False"));
}

TEST_F(JournalTest, TheHoldEndsSevenDaysOnUnlessAnotherTimeIsGiven) {
  struct Case {
    Json unlock;
    double expected;
  } cases[] = {
      {Json(), 1.7e9 + 0.25 + 604800}, {0, 1.7e9 + 0.25 + 604800}, {"0", 1.7e9 + 0.25 + 604800},
      {1700123456.5, 1700123456.5},    {"1700123456", 1700123456},
  };
  for (const Case& c : cases) EXPECT_EQ(added(Json(), &c.unlock)["unlock_at"], c.expected) << c.unlock;
  EXPECT_EQ(added()["unlock_at"], 1.7e9 + 0.25 + 604800);
}

TEST_F(JournalTest, WhatCannotBeReadAsAnEntryAddsNothing) {
  added();
  std::string before = file();
  auto without = [&](const char* key) {
    Json c = contract;
    c["outputs"][1].erase(key);
    return c;
  };
  auto with = [&](const char* key, Json v) {
    Json c = contract;
    c[key] = std::move(v);
    return c;
  };
  struct Case {
    Json contract;
    Json result;
    Json unlock;
    std::string message;
  } cases[] = {
      {without("name"), Json(), Json(), "У исхода контракта нет поля «name»"},
      {without("skin"), Json(), Json(), "У исхода контракта нет поля «skin»"},
      {without("wear"), Json(), Json(), "У исхода контракта нет поля «wear»"},
      {without("float"), Json(), Json(), "У исхода контракта нет поля «float»"},
      {without("prob"), Json(), Json(), "У исхода контракта нет поля «prob»"},
      {contract, Json(), "завтра", "Поле «unlock_at» должно быть числом от 0 до 100000000000"},
      {contract, Json(), 1.7e12, "Поле «unlock_at» должно быть числом от 0 до 100000000000"},
      {contract, "AK-47", Json(), "Поле «result» должно быть записью о выпавшем скине"},
      {Json::array(), Json(), Json(), "В журнал можно записать только контракт"},
      {with("outputs", "many"), Json(), Json(), "Поле «outputs» контракта должно быть списком"},
      {with("cost", "дорого"), Json(), Json(), "Поле «cost» должно быть числом от 0 до 10000000"},
      // Nothing is paid below zero.
      {with("cost", -1), Json(), Json(), "Поле «cost» должно быть числом от 0 до 10000000"},
      {with("profit", "много"), Json(), Json(), "Поле «profit» должно быть числом от -10000000 до 10000000"},
      {[&] {
         Json c = contract;
         c.erase("spec");
         return c;
       }(),
       Json(), Json(), "Поле «spec» должно быть списком скинов"},
      {with("spec", Json::array()), Json(), Json(), "Поле «spec» должно быть списком скинов"},
      {with("sell", "order"), Json(), Json(), "Поле «sell» должно быть одним из: market, steam, best"},
  };
  for (const Case& c : cases) {
    try {
      journal.add(c.contract, c.result, &c.unlock);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const RequestError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(file(), before);
  }
}

TEST_F(JournalTest, UpdateStoresOnlyTheChangeableFieldsAndAnewUnlockEarnsANewNotice) {
  Json e = added();
  std::string id = e["id"];
  journal.update(id, {{"notified", true}, {"note", "Telegram: нет"}});

  auto changed = journal.update(id, {{"unlock_at", e["unlock_at"]}, {"notified", true}});
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["notified"], false);
  EXPECT_EQ((*changed)["note"], "Telegram: нет");

  // A field outside the six changes nothing, but the entry comes back and the
  // file is written (here: back in its own form from a compact one).
  std::string stored = file();
  box.write("data/journal.json", dump_compact(journal.all_entries()));
  auto same = journal.update(id, {{"cost", 999}, {"id", "other"}});
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)["cost"], e["cost"]);
  EXPECT_EQ((*same)["id"], id);
  EXPECT_EQ(file(), stored);

  Json again = added();
  auto sold = journal.update(again["id"].get<std::string>(),
                             {{"status", "sold"}, {"sold_price", 12.5}, {"result", {{"hash", "x"}}}});
  EXPECT_EQ((*sold)["status"], "sold");
  EXPECT_EQ((*sold)["sold_price"], 12.5);
  EXPECT_EQ(*journal.get(again["id"].get<std::string>()), *sold);

  std::string before = file();
  EXPECT_FALSE(journal.update("0000000000", {{"status", "sold"}}));
  EXPECT_FALSE(journal.get("0000000000"));
  EXPECT_EQ(file(), before);
  journal.remove("0000000000");
  EXPECT_EQ(file(), before);
  journal.remove(again["id"].get<std::string>());
  ASSERT_EQ(journal.all_entries().size(), 1u);
  EXPECT_EQ(journal.all_entries()[0]["id"], id);
}

TEST_F(JournalTest, DueEntriesAreThoseInHoldNotNotifiedAndUnlockedByNow) {
  double now = 1.8e9;
  auto entry = [&](double unlock, const Json& fields = Json::object()) {
    Json t = unlock;
    std::string id = added(Json(), &t)["id"];
    if (!fields.empty()) journal.update(id, fields);
    return id;
  };
  std::string at_now = entry(now);
  entry(now + 1);
  entry(now - 100, {{"status", "sold"}});
  entry(now - 100, {{"notified", true}});
  std::string earlier = entry(now - 100);
  Json due = journal.due_unnotified(now);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0]["id"], earlier);  // file order: newest first
  EXPECT_EQ(due[1]["id"], at_now);
  // Without a time, the clock's.
  clock.set(now + 1);
  EXPECT_EQ(journal.due_unnotified().size(), 3u);
}

TEST_F(JournalTest, ADamagedJournalIsSetAsideBeforeANewListIsWritten) {
  for (const char* damaged : {"[{\"id\": \"a\", ", "{\"entries\": []}", "\xff\xfe[]"}) {
    box.write("data/journal.json", damaged);
    EXPECT_TRUE(journal.all_entries().empty());
    EXPECT_EQ(file(), damaged) << "reading alone leaves it where it is";
    test::CapturedStderr log;
    added();
    std::string logged = log.text();
    EXPECT_NE(logged.find("journal.json cannot be read; kept as journal.json.damaged-"), std::string::npos)
        << logged;
    std::vector<std::string> kept;
    for (const auto& f : std::filesystem::directory_iterator(box.data()))
      if (f.path().filename().string().rfind("journal.json.damaged-", 0) == 0)
        kept.push_back(f.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(*read_file(kept[0]), damaged);
    std::filesystem::remove(kept[0]);
    EXPECT_EQ(journal.all_entries().size(), 1u);
    std::filesystem::remove(box.data() / "journal.json");
  }
}

}  // namespace
}  // namespace orv::journal
