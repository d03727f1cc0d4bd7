#include "core/notify/channels.h"

#include "core/i18n/translate.h"
#include "core/notify/desktop.h"
#include "core/notify/relay.h"
#include "core/notify/telegram.h"
#include "core/util/strings.h"

namespace orv::notify {

namespace {

// The failure of one channel as its error text; nothing escapes.
template <class Send>
void attempt(std::vector<std::string>& errors, const std::string& label, Send send) {
  try {
    send();
  } catch (const std::exception& e) {
    errors.push_back(label + ": " + e.what());
  } catch (...) {
    errors.push_back(label + ": неизвестная ошибка");
  }
}

}  // namespace

std::string toast_message(std::string_view text) {
  std::string kept;
  bool first = true;
  for (const std::string& line : split(text, "\n")) {
    if (contains(line, "https://")) continue;
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  return trim(kept);
}

void windows_toast(const std::string& title, const std::string& text) {
  desktop().toast(title, toast_message(text));
}

std::vector<std::string> send_all(Settings& settings, std::string_view title_ru, std::string_view text_ru) {
  std::string title = tr(title_ru);
  std::string text = tr(text_ru);
  std::vector<std::string> errors;
  if (settings.notify_windows()) attempt(errors, toast_label(), [&] { windows_toast(title, text); });
  if (!settings.notify_telegram()) return errors;
  std::string token = settings.tg_token();
  auto chat = settings.tg_chat_id();
  if (!token.empty() && chat) {
    attempt(errors, "Telegram", [&] { telegram_send(token, *chat, title + "\n\n" + text); });
  } else if (!settings.tg_link_code().empty() && relay_ready()) {
    attempt(errors, "Telegram", [&] { relay_send(settings, title, text); });
  }
  return errors;
}

}  // namespace orv::notify
