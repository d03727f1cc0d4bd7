// The two build settings of the maker's notification relay: its address
// (the service RELAY, overridable as ORVN_URL_RELAY; a build with an empty
// address has no relay) and the Telegram user name of its bot, used only in
// the deep link (ORVN_RELAY_BOT).
#pragma once

#include <optional>
#include <string>

namespace orv::notify {

// RELAY_URL: the relay's base address without a trailing "/"; empty when
// the relay is not available.
std::string relay_url();
// BOT_USERNAME.
std::string bot_username();

// Tests: replace the relay's address (an empty text: no relay) for the rest
// of the process; nullopt restores the build's.
void set_relay_url(std::optional<std::string> url);

}  // namespace orv::notify
