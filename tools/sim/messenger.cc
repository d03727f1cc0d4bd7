/*
 * Keeps bots, linked codes and delivered messages in memory and answers three HTTP services and a
 * set of control routes from them. Users' writes, blocks and code links change that state;
 * bot_api() and relay() check it before a send and append what passes to one shared delivery list,
 * which the "messages" control route reads back. One mutex guards bots, links and deliveries. It
 * is not recursive, so code that already holds it must not call another method that locks.
 */
#include "sim/messenger.h"

#include <algorithm>

#include "core/util/strings.h"
#include "sim/simulator.h"

namespace orv::sim {

using server::Reply;
using server::Request;

namespace {

Reply json_reply(int status, const Json& body) {
  Reply r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  r.body = dump_compact(body);
  return r;
}

// Bot API answers: {"ok": true, "result": ...} or Telegram's error form.
Reply ok(const Json& result) { return json_reply(200, Json{{"ok", true}, {"result", result}}); }
// The code goes out twice, as the HTTP status and as error_code in the body, so failed(403, ...)
// can be recognised from either.
Reply failed(int code, const std::string& description) {
  return json_reply(code, Json{{"ok", false}, {"error_code", code}, {"description", description}});
}

// The parameters of a Bot API call: the query, then a form or JSON body.
std::map<std::string, std::string> params_of(const Request& req) {
  // Later writes win: the body is read after the query, so a name given in both takes the body's
  // value.
  std::map<std::string, std::string> out;
  auto add_form = [&](std::string_view text) {
    for (const std::string& pair : split(text, "&")) {
      if (pair.empty()) continue;
      auto eq = pair.find('=');
      // Splitting comes before decoding, so an encoded separator survives: "text=a%26b" gives text
      // = "a&b". Without '=', eq is npos and the whole pair becomes a name with an empty value.
      out[url_decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1));
    }
  };
  add_form(req.query);
  if (req.header("content-type").rfind("application/json", 0) == 0) {
    // Values that are not strings are stored as compact JSON text, so chat_id 42 and "42" both
    // arrive as "42". A body that does not parse to an object adds nothing.
    if (auto body = try_parse_json(req.body); body && body->is_object())
      for (auto it = body->begin(); it != body->end(); ++it)
        out[it.key()] = it.value().is_string() ? it.value().get<std::string>() : dump_compact(it.value());
  } else {
    add_form(req.body);
  }
  return out;
}

// Falls back to an empty object, so callers can look fields up without checking the body first and
// simply get their defaults.
Json body_of(const Request& req) {
  auto parsed = try_parse_json(req.body);
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

}  // namespace

Json Messenger::Delivered::to_json() const {
  Json j = {{"via", via}, {"bot", bot}, {"chat_id", chat_id}, {"text", text}};
  if (via == "relay") j["title"] = title;
  return j;
}

// operator[] creates the bot at first use and finds it later, so adding a known token only renames
// the bot; its updates, chats and blocks stay.
void Messenger::add_bot(const std::string& token, const std::string& username) {
  std::lock_guard<std::mutex> g(mu_);
  bots_[token].username = username;
}

void Messenger::write_to_bot(const std::string& token, long long chat_id, const std::string& first_name,
                             const std::string& username, const std::string& text, bool edited) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = bots_.find(token);
  if (it == bots_.end()) throw std::invalid_argument("unknown bot token");
  Bot& bot = it->second;
  Json chat = {{"id", chat_id}, {"type", "private"}};
  if (!first_name.empty()) chat["first_name"] = first_name;
  if (!username.empty()) chat["username"] = username;
  // Message and update share one counter, which is raised only in the next statement, so the
  // message has to be built first. A bot's first write gets 1 for both ids, the second gets 2.
  Json message = {{"message_id", bot.next_update}, {"chat", chat}, {"date", 1700000000}, {"text", text}};
  Json update = {{"update_id", bot.next_update++}};
  update[edited ? "edited_message" : "message"] = message;
  bot.updates.push_back(update);
  // A chat is appended at each write and may repeat; sendMessage only asks whether it is present.
  bot.chats.push_back(chat_id);
}

void Messenger::block_chat(const std::string& token, long long chat_id) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = bots_.find(token);
  if (it == bots_.end()) throw std::invalid_argument("unknown bot token");
  it->second.blocked.push_back(chat_id);
}

void Messenger::link_code(const std::string& code, long long chat_id) {
  std::lock_guard<std::mutex> g(mu_);
  // Linking a known code again moves it to the new chat.
  links_[code] = chat_id;
}

void Messenger::unlink_code(const std::string& code) {
  std::lock_guard<std::mutex> g(mu_);
  links_.erase(code);
}

bool Messenger::linked(const std::string& code) const {
  std::lock_guard<std::mutex> g(mu_);
  return links_.count(code) > 0;
}

// Returns a copy made under the lock, so the caller can walk it while new messages arrive.
std::vector<Messenger::Delivered> Messenger::delivered() const {
  std::lock_guard<std::mutex> g(mu_);
  return delivered_;
}

Json Messenger::delivered_json() const {
  Json out = Json::array();
  // delivered() takes the lock itself; holding mu_ around this loop would deadlock.
  for (const Delivered& d : delivered()) out.push_back(d.to_json());
  return out;
}

Reply Messenger::bot_api(const Request& req, std::string_view path) {
  // /bot<token>/<method>
  if (path.rfind("/bot", 0) != 0) return failed(404, "Not Found");
  // Skips the four characters of "/bot": "/bot42:ab/getMe" leaves token "42:ab" and method
  // "getMe".
  std::string_view rest = path.substr(4);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return failed(404, "Not Found");
  std::string token(rest.substr(0, slash));
  std::string method(rest.substr(slash + 1));
  auto params = params_of(req);

  // Held until the answer is built, so the chat checks and the append in sendMessage are one step
  // for other threads.
  std::lock_guard<std::mutex> g(mu_);
  auto it = bots_.find(token);
  if (it == bots_.end()) return failed(401, "Unauthorized");
  Bot& bot = it->second;
  if (method == "getMe")
    return ok({{"id", 1}, {"is_bot", true}, {"first_name", "Orvane"}, {"username", bot.username}});
  if (method == "getUpdates") {
    size_t limit = 100;
    // Clamped before the cast, so a negative number cannot wrap to a huge size: 0 gives 1 and 500
    // gives 100. Text that is no number keeps the default.
    if (auto n = numeric_text(params["limit"])) limit = static_cast<size_t>(std::clamp(*n, 1.0, 100.0));
    Json out = Json::array();
    for (const Json& u : bot.updates) {
      if (out.size() >= limit) break;
      out.push_back(u);
    }
    return ok(out);
  }
  if (method == "sendMessage") {
    long long chat = 0;
    try {
      // A missing chat_id reads as "", on which stoll throws, as it does for text without a number
      // or one out of range; all end in the 400 below.
      chat = std::stoll(params["chat_id"]);
    } catch (const std::exception&) {
      return failed(400, "Bad Request: chat_id is empty");
    }
    // Checked before the block list, so a blocked chat that never wrote is still "not found".
    if (std::find(bot.chats.begin(), bot.chats.end(), chat) == bot.chats.end())
      return failed(400, "Bad Request: chat not found");
    if (std::find(bot.blocked.begin(), bot.blocked.end(), chat) != bot.blocked.end())
      return failed(403, "Forbidden: bot was blocked by the user");
    if (params["text"].empty()) return failed(400, "Bad Request: message text is empty");
    // Filled by position, here and in relay(), so the field order of Delivered matters.
    delivered_.push_back({"bot", bot.username, chat, "", params["text"]});
    // The id is the length of the shared list after the append: following two relay notices, a
    // bot's first message gets 3.
    return ok({{"message_id", static_cast<long long>(delivered_.size())},
               {"chat", {{"id", chat}}},
               {"text", params["text"]}});
  }
  return failed(404, "Not Found");
}

// The test for an empty path is needed because substr(1) on an empty view throws.
Reply Messenger::link_site(const Request& req, std::string_view path) {
  // /<bot>?start=<code>: the user opens the relay's deep link in Telegram.
  std::string bot(path.substr(path.empty() ? 0 : 1));
  auto code = req.query_value("start");
  Reply r;
  r.content_type = "text/html; charset=utf-8";
  if (bot != relay_bot || !code) {
    r.status = 404;
    r.body = "<html><body>no such bot</body></html>";
    return r;
  }
  link_code(*code, 777000);
  r.body = "<html><body>Orvane: linked</body></html>";
  return r;
}

Reply Messenger::relay(const Request& req, std::string_view path) {
  if (path == "/status" && req.method == "GET") {
    auto code = req.query_value("code");
    // Without a code the && stops early and the answer is false; linked() takes the lock itself.
    return json_reply(200, Json{{"linked", code && linked(*code)}});
  }
  if (path == "/notify" && req.method == "POST") {
    Json body = body_of(req);
    std::string code = as_text(field(body, "code")).value_or("");
    // Held from the lookup to the append, because unlink_code() on another thread could otherwise
    // erase the entry that `it` points to.
    std::lock_guard<std::mutex> g(mu_);
    auto it = links_.find(code);
    if (it == links_.end())
      return json_reply(404, Json{{"linked", false}, {"ok", false}, {"error", "unknown code"}});
    std::string title = as_text(field(body, "title")).value_or("");
    std::string text = as_text(field(body, "text")).value_or("");
    // Either text is enough. The code is known here, so "linked" stays true, and with status 200
    // only "ok" shows the refusal.
    if (title.empty() && text.empty())
      return json_reply(200, Json{{"linked", true}, {"ok", false}, {"error", "empty notice"}});
    delivered_.push_back({"relay", relay_bot, it->second, title, text});
    return json_reply(200, Json{{"linked", true}, {"ok", true}, {"error", nullptr}});
  }
  return json_reply(404, Json{{"error", "not found"}});
}

// An empty result hands the request back to the simulator's own control(), which then tries its
// remaining routes.
std::optional<Reply> Messenger::control(const Request& req, std::string_view what) {
  if (what == "messages" && req.method == "GET") return json_reply(200, delivered_json());
  if (req.method != "POST") return std::nullopt;
  Json body = body_of(req);
  auto text = [&](const char* key) { return as_text(field(body, key)).value_or(""); };
  try {
    if (what == "telegram/bot") {
      add_bot(text("token"), text("username"));
    } else if (what == "telegram/write") {
      write_to_bot(text("token"), as_int(field(body, "chat_id")).value_or(1), text("first_name"),
                   text("username"), text("text").empty() ? "/start" : text("text"),
                   truthy(field(body, "edited")));
    } else if (what == "telegram/block") {
      block_chat(text("token"), as_int(field(body, "chat_id")).value_or(0));
    } else if (what == "relay/link") {
      link_code(text("code"), as_int(field(body, "chat_id")).value_or(777));
    } else if (what == "relay/unlink") {
      unlink_code(text("code"));
    } else {
      return std::nullopt;
    }
  } catch (const std::exception& e) {
    // An unknown bot token, thrown by write_to_bot() or block_chat(), becomes a 400 with the
    // exception's text.
    return json_reply(400, Json{{"error", e.what()}});
  }
  return json_reply(200, Json{{"ok", true}});
}

// Has to run before the simulator starts, since add_service() throws afterwards. The handlers keep
// a reference to the messenger, which lives in the same Core as the service list.
void add_messenger_services(Simulator& sim) {
  Messenger& m = sim.messenger();
  m.add_bot(std::string(kSimBotToken), std::string(kSimBotName));
  sim.add_service({"telegram",
                   "TELEGRAM",
                   [&m](const Request& req, std::string_view path) { return m.bot_api(req, path); },
                   {}});
  sim.add_service({"telegram_link",
                   "TELEGRAM_LINK",
                   [&m](const Request& req, std::string_view path) { return m.link_site(req, path); },
                   {}});
  sim.add_service(
      {"relay", "RELAY", [&m](const Request& req, std::string_view path) { return m.relay(req, path); }, {}});
}

}  // namespace orv::sim
