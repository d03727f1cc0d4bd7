// The answers of the notification services (the first byte chooses the
// reader; for a reader that takes a status, the second byte chooses it):
// a Telegram Bot API answer into its result or error, the results of getMe
// and getUpdates into the found chat, and a relay answer read as a status
// and as a notify answer. No error text may hold the bot token or the link
// code.
#include <cstring>

#include "core/notify/relay.h"
#include "core/notify/telegram.h"
#include "core/util/errors.h"
#include "fuzz_target.h"

namespace {

constexpr int kStatuses[16] = {200, 201, 204, 299, 0, 199, 300, 302, 400, 401, 403, 404, 409, 429, 500, 502};
constexpr const char* kToken = "123456789:AAH-fuzz_Token";
constexpr const char* kCode = "fuzzLinkCode-0123456789ab";

int status_of(std::string_view input) { return kStatuses[static_cast<unsigned char>(input[1]) % 16]; }

// Runs a reader; a secret in its error's text is a finding.
template <class F>
auto keeping(const char* secret, F read) {
  try {
    return read();
  } catch (const orv::AppError& e) {
    if (std::strstr(e.what(), secret)) __builtin_trap();
    throw;
  }
}

orv::Json telegram(int status, std::string_view body) {
  return keeping(kToken, [&] { return orv::notify::tg_answer(status, body, kToken); });
}

}  // namespace

void fuzz_one(std::string_view input) {
  if (input.size() < 2) return;
  auto which = static_cast<unsigned char>(input[0]);
  switch (which % 3) {
    case 0:
      (void)telegram(status_of(input), input.substr(2));
      break;
    case 1: {
      orv::Json result = telegram(200, input.substr(1));
      orv::notify::FoundChat found = orv::notify::read_found_chat(result, result);
      if (found.chat_id && *found.chat_id == 0) __builtin_trap();  // 0 is no chat
      break;
    }
    default: {
      orv::Json answer =
          keeping(kCode, [&] { return orv::notify::relay_answer(status_of(input), input.substr(2), kCode); });
      (void)orv::notify::read_relay_linked(answer);
      keeping(kCode, [&] { orv::notify::read_relay_sent(answer, kCode); });
    }
  }
}
