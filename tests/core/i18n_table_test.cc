// The translation table that ships with the program.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/i18n/translate.h"
#include "core/util/fs.h"
#include "core/util/json.h"
#include "core/util/strings.h"

namespace orv {
namespace {

std::filesystem::path table_path() { return std::filesystem::path(ORVN_SOURCE_DIR) / "static" / "i18n.json"; }

Json real_table() {
  auto bytes = read_file(table_path());
  if (!bytes) throw std::runtime_error("static/i18n.json is missing");
  return parse_json(*bytes);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(TranslationTable, EveryEntryIsWellFormed) {
  Json table = real_table();
  ASSERT_TRUE(table.is_object());
  ASSERT_GT(table.size(), 0u);
  for (auto it = table.begin(); it != table.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    SCOPED_TRACE(key);
    ASSERT_TRUE(v.is_array());
    ASSERT_EQ(v.size(), 2u);
    // Slots are numbered {0}, {1}, ... in the order they stand in the key;
    // a named slot such as {name} left in a key would never match.
    auto names = placeholders(key);
    // A key without Cyrillic only serves as a pattern whose values carry it.
    EXPECT_TRUE(has_cyrillic(key) || !names.empty());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], "{" + std::to_string(i) + "}");
    EXPECT_EQ(std::count(key.begin(), key.end(), '{'), static_cast<long>(names.size()));
    for (const Json& t : v) {
      ASSERT_TRUE(t.is_string());
      const std::string& text = t.get_ref<const std::string&>();
      EXPECT_FALSE(text.empty());
      EXPECT_FALSE(has_cyrillic(text)) << text;
      EXPECT_EQ(sorted(placeholders(text)), sorted(names)) << text;
      EXPECT_EQ(text, trim(text)) << "surrounding white space";
    }
  }
}

// The texts the program builds and translates itself (window, message box,
// start-up warnings, notices), with values in their slots as they reach tr.
TEST(TranslationTable, TheProgramsOwnTextsTranslateCompletely) {
  auto t = Translator::from_file(table_path());
  const char* texts[] = {
      "Orvane — сканер контрактов",
      "Программа открыта в браузере. Не закрывай это окошко, пока пользуешься программой. Нажми «ОК», чтобы "
      "выйти.",
      "Загружаю текущие лоты Steam (Skinstrack)…",
      "Цены Market.CSGO не обновились: Нет связи с Market.CSGO: Timeout was reached",
      "Лоты Steam не обновились: Skinstrack: лимит запросов исчерпан",
      "Курс доллара не загрузился (HTTP Error 503), суммы показаны в долларах",
      "Не удалось загрузить данные: Нет связи с Market.CSGO: Could not resolve host. Проверь интернет и "
      "перезапусти.",
      "Steam ограничил запросы, история продаж не получены. Если включён VPN, выключи его и попробуй через "
      "несколько "
      "минут.",
      "Steam попросил подождать, продолжу через 2 мин",
      "Float 0.9 вне диапазона AWP | Asiimov (0.18–1.0)",
      "В коллекции The Dust 2 Collection нет скинов редкости выше, AK-47 | Safari Mesh класть нельзя",
      "Nova | Sand Dune: коллекция не из кейса, ножа за неё не дадут",
      "M4A4 | Buzz Kill: у ножей и перчаток этого кейса нет версий StatTrak™, StatTrak-контракт ничего не даст — обычные "
      "скины обменять можно",
      "Нужно ровно 10 скинов",
      "Нужно ровно 5 скинов (тайные меняются по 5 на нож или перчатки)",
      "Нет цены на StatTrak™ AK-47 | Redline (Field-Tested)",
      "Market.CSGO: ошибка",
      "Market.CSGO отдал цены в валюте EUR, она не поддерживается",
      "Не удалось создать задачу в планировщике Windows: Access is denied. Уведомление придёт, когда "
      "программа будет "
      "открыта.",
      // The hold-expiry notice.
      "✅ Можно продавать скин из контракта",
      "Выпало: AK-47 | Redline (Field-Tested) (float 0.2512)\n"
      "Контракт от 05.03 14:07: 10× P250 | Sand Dune (Field-Tested)\n"
      "Вложено: 1 240 ₽\n"
      "Ожидали получить на руки: $15.20\n"
      "\n"
      "Продать на Market.CSGO: "
      "https://market.csgo.com/en/Rifle/AK-47/AK-47%20%7C%20Redline%20%28Field-Tested%29\n"
      "Этот скин в Steam: "
      "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29\n"
      "\n"
      "Текущая цена: Orvane → «Мои контракты».",
      "Выпало: скин\nКонтракт от 05.03 14:07: 5× AWP | Asiimov + 5× M4A4 | Howl\nВложено: —",
      // The auto-scan notice.
      "🔎 Новые выгодные контракты: 7",
      "+25% ($3.10) · 10× MP9 | Hot Rod (Factory New)\n"
      "   вложить $12.40 → в среднем $15.50\n"
      "\n"
      "…и ещё 2\n"
      "\n"
      "Открой Orvane → сценарий «Заявки в Steam → Steam».",
      // The Telegram welcome and the test notice.
      "✅ Orvane подключён. Сюда будут приходить уведомления, когда скины из контрактов можно продавать.",
      "Orvane: проверка",
      "Так будет выглядеть уведомление, когда скин можно продавать.\n\n"
      "Пример ссылки на Market.CSGO: https://market.csgo.com/\nПример ссылки на Steam: "
      "https://steamcommunity.com/",
      "бот не подключён — отсканируй QR-код в Настройках",
      // Delivery errors in a journal entry's note, and the journal's warnings.
      "Рабочий стол: этот рабочий стол не показывает уведомления (нет службы уведомлений), а Telegram, если он "
      "подключён, их получает",
      "Рабочий стол: этот рабочий стол не показывает уведомления (нет службы уведомлений), а Telegram, если он "
      "подключён, их получает; Telegram: не отправилось",
      "Telegram: неизвестная ошибка",
      "Не удалось создать таймер systemd: нет запущенного systemd пользователя. Уведомление придёт, когда "
      "программа будет открыта.",
      "Не удалось обновить таймер systemd: systemd не запустил таймер (systemctl: код 1)",
      "Не удалось обновить задачу в планировщике: PowerShell не ответил за 30 с",
      "У исхода контракта нет поля «prob»",
  };
  for (const char* text : texts) {
    for (const char* lang : {"en", "zh"}) {
      std::string out = t->translate(text, lang);
      EXPECT_FALSE(has_cyrillic(out)) << lang << ": " << text << "\n  gave: " << out;
    }
  }
  // Spot checks that the slots land where they belong.
  EXPECT_EQ(t->translate("Открой Orvane → сценарий «Заявки в Steam → Steam».", "en"),
            "Open Orvane → scenario “Steam buy orders → Steam”.");
  EXPECT_EQ(t->translate("Выпало: AWP | Asiimov (Field-Tested) (float 0.2512)", "zh"),
            "获得：AWP | Asiimov (Field-Tested)（磨损 0.2512）");
  EXPECT_EQ(t->translate("✅ Можно продавать скин из контракта", "en"),
            "✅ The skin from your contract can be sold now");
}

}  // namespace
}  // namespace orv
