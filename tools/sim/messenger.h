// The simulated messenger: the Telegram Bot API (service "telegram": getMe,
// getUpdates, sendMessage below /bot<token>/), Telegram's link site
// ("telegram_link": opening /<bot>?start=<code> links the code, as a user
// who opens the relay's deep link and presses Start), and the maker's
// notification relay ("relay": GET /status?code=, POST /notify). Every
// message delivered to a chat, by a bot or through the relay, is recorded.
//
// Bots are known by their token; a bot's user name is its own. Users write
// to a bot through the control routes (or write_to_bot), which gives the bot
// an update with that chat; a bot can only send to a chat that wrote to it.
//
// Control routes (never faulted):
//   GET  /_sim/messages                      every delivered message
//   POST /_sim/telegram/bot {"token", "username"}
//   POST /_sim/telegram/write {"token", "chat_id", "first_name", "username",
//                              "text", "edited": false}
//   POST /_sim/telegram/block {"token", "chat_id"}   the user blocks the bot
//   POST /_sim/relay/link {"code", "chat_id"}    and /_sim/relay/unlink {"code"}
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"
#include "server/http_server.h"

namespace orv::sim {

class Simulator;

// The bot the simulator knows from the start.
inline constexpr std::string_view kSimBotToken = "123456789:sim-bot-token_Example-Key";
inline constexpr std::string_view kSimBotName = "orvane_sim_bot";

class Messenger {
 public:
  struct Delivered {
    std::string via;  // "bot" or "relay"
    std::string bot;  // the bot's user name; the relay's bot for "relay"
    long long chat_id = 0;
    std::string title;  // relay notices only
    std::string text;
    Json to_json() const;
  };

  void add_bot(const std::string& token, const std::string& username);
  // A user writes to a bot (an edited message when `edited`).
  void write_to_bot(const std::string& token, long long chat_id, const std::string& first_name,
                    const std::string& username = "", const std::string& text = "/start",
                    bool edited = false);
  // The user blocks the bot: it can no longer send to the chat.
  void block_chat(const std::string& token, long long chat_id);
  void link_code(const std::string& code, long long chat_id);
  void unlink_code(const std::string& code);
  bool linked(const std::string& code) const;

  std::vector<Delivered> delivered() const;
  Json delivered_json() const;

  server::Reply bot_api(const server::Request& req, std::string_view path);
  server::Reply link_site(const server::Request& req, std::string_view path);
  server::Reply relay(const server::Request& req, std::string_view path);
  // The control routes below /_sim/ ("messages", "telegram/...", "relay/...");
  // none when `what` is none of them.
  std::optional<server::Reply> control(const server::Request& req, std::string_view what);

  std::string relay_bot = "orvane_notify_bot";

 private:
  struct Bot {
    std::string username;
    Json updates = Json::array();
    std::vector<long long> chats;    // chats that wrote to it
    std::vector<long long> blocked;  // chats that blocked it
    long long next_update = 1;
  };
  mutable std::mutex mu_;
  std::map<std::string, Bot> bots_;
  std::map<std::string, long long> links_;  // relay code -> chat
  std::vector<Delivered> delivered_;
};

// Adds the three services over the simulator's messenger.
void add_messenger_services(Simulator& sim);

}  // namespace orv::sim
