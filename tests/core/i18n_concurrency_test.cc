// Translation from many threads at once: the due-notice loop, the auto-scan
// and request threads all call tr while the language route may set the
// language. Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/util/json.h"
#include "support/sandbox.h"

namespace orv {
namespace {

TEST(Translate, ConcurrentCallersShareOneCacheSafely) {
  Translator t(
      parse_json(R"j({"Нет цены на {0}": ["No price for {0}", "{0} 没有价格"], "Нож": ["Knife", "刀"],
                        "Готово": ["Done", "完成"]})j"));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 2000; ++i) {
        std::string n = std::to_string(i % 50);
        if (t.translate("Нет цены на " + n, k % 2 ? "zh" : "en") !=
            (k % 2 ? n + " 没有价格" : "No price for " + n))
          ++wrong;
        if (t.translate("Нет цены на Нож", "zh") != "刀 没有价格") ++wrong;
        if (t.translate("Готово", "en") != "Done") ++wrong;
        if (k == 0 && i % 100 == 0) t.clear_cache();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The process table is loaded by whichever thread needs it first; the
// others wait for the whole table, and setting the language meanwhile only
// clears the cache.
TEST(Translate, ConcurrentFirstUseOfTheProcessTableAndLanguageChanges) {
  test::Sandbox box;
  box.write("static/i18n.json",
            R"j({"Готово": ["Done", "完成"], "Нет цены на {0}": ["No price for {0}", "{0} 没有价格"]})j");
  set_static_dir(box.root() / "static");
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 6; ++k) {
    threads.emplace_back([&, k] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 3000; ++i) {
        const char* lang = (k + i) % 2 ? "zh" : "en";
        std::string want = (k + i) % 2 ? "完成" : "Done";
        if (tr("Готово", lang) != want) ++wrong;
        std::string n = std::to_string(i % 40);
        if (tr("Нет цены на " + n, "en") != "No price for " + n) ++wrong;
        // Under the current language: one of the two, never a torn value.
        std::string any = tr("Готово");
        if (any != "Done" && any != "完成" && any != "Готово") ++wrong;
      }
    });
  }
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) set_lang(i % 3 == 0 ? "en" : i % 3 == 1 ? "zh" : "ru");
  });
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  set_lang("ru");
  set_static_dir({});
}

}  // namespace
}  // namespace orv
