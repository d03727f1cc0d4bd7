// The notification routes: connecting the user's own Telegram bot, the link
// to the maker's relay bot with its QR code, and the test notice.
#pragma once

#include "server/router.h"

namespace orv::server {

inline constexpr std::string_view TG_WELCOME =
    "✅ Orvane подключён. Сюда будут приходить уведомления, когда скины из контрактов можно продавать.";
inline constexpr std::string_view SAMPLE_MARKET_NAME = "AK-47 | Redline (Field-Tested)";

void add_notify_routes(Routes& routes);

}  // namespace orv::server
