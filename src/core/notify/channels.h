// Delivering a notice (a title and a multi-line text, written in Russian)
// over the channels the user switched on: the desktop toast, and Telegram
// through the user's own bot or, without one, through the maker's relay.
//
// Thread safety: send_all runs on the due-notice loop, the auto-scan, request
// threads and in a due-notice process at once; the calls share only the
// settings store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/data/settings.h"

namespace orv::notify {

// The one entry point of notices. Translates the title and the text into the
// current language, then:
//   - `notify_windows` on: the toast; a failure adds "{toast label}: {error}";
//   - `notify_telegram` on with a bot token and a chat: "{title}\n\n{text}"
//     to that chat; otherwise, `notify_telegram` on with a link code and a
//     relay: the title and the text to the relay; a failure adds
//     "Telegram: {error}".
// Never fails because of a channel: returns the error texts (empty when
// every channel that was tried delivered). A channel that is off or not set
// up adds nothing.
std::vector<std::string> send_all(Settings& settings, std::string_view title, std::string_view text);

// The toast's message: the text without its lines holding "https://",
// trimmed.
std::string toast_message(std::string_view text);
// Shows the toast (desktop().toast with toast_message). Throws.
void windows_toast(const std::string& title, const std::string& text);

}  // namespace orv::notify
