// Body: `spec` (contract spec rows, required), `buy` and `sell` (or the
// scenario key `scenario`, "buy>sell"), `min_out_volume`, optional `budget`
// (USD) and `substitutes`. Runs on the request thread: the listing requests
// are paced by the price book.
#include "server/buy_list_route.h"

#include "core/buylist/buy_list.h"
#include "core/favorites/contract_key.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "core/util/mutex.h"
#include "core/verify/live_checks.h"
#include "core/prices/priced_with.h"
#include "core/calc/spec_rows.h"

namespace orv::server {

namespace {

JsonReply buy_list_route(App& app, const Json& body) {
  auto db = app.db.get();
  auto book = app.prices.get();
  if (!db || !book) throw AppError("Данные ещё загружаются");
  const Json& spec = required_field(body, "spec");
  std::vector<ContractInput> inputs = inputs_from_spec(*db, spec);
  buylist::Options o;
  std::string buy = word_field(body, "buy", "market", {"market", "steam", "best", "order"});
  std::string sell = word_field(body, "sell", "market", {"market", "steam", "best"});
  if (std::string scenario = text_field(body, "scenario", ""); !scenario.empty()) {
    size_t gt = scenario.find('>');
    auto b = gt == std::string::npos ? std::nullopt : parse_source(scenario.substr(0, gt));
    auto s = gt == std::string::npos ? std::nullopt : parse_source(scenario.substr(gt + 1));
    if (!b || !s || *s == Source::order) throw RequestError("Поле «scenario»: нужен сценарий вида market>steam");
    buy = to_word(*b);
    sell = to_word(*s);
  }
  o.eval.buy = *parse_source(buy);
  o.eval.sell = *parse_source(sell);
  o.eval.min_out_volume = whole_field(body, "min_out_volume", 0, 0, 1000000);
  o.budget = optional_number_field(body, "budget", 0, 1e9);
  o.substitutes = flag_field(body, "substitutes", false);
  set_rate(app, *book);

  // One list at a time: its listing requests are paced, and the page follows
  // their progress in the status.
  {
    MutexLock g(app.lock);
    if (app.state.buy_list().running) throw RouteError(409, "Покупка уже собирается");
    app.state.update_buy_list([](SteamCheck& b) { b = SteamCheck{true, 0, 0, std::nullopt}; });
  }
  o.progress = [&app](size_t done, size_t total) {
    app.state.update_buy_list([&](SteamCheck& b) {
      b.done = static_cast<long long>(done);
      b.total = static_cast<long long>(total);
    });
  };
  Json reply;
  try {
    reply = buylist::build_buy_list(*db, *book, inputs, o).to_json();
  } catch (const std::exception& e) {
    app.state.update_buy_list([&](SteamCheck& b) {
      b.running = false;
      b.error = e.what();
    });
    throw;
  }
  app.state.update_buy_list([](SteamCheck& b) {
    b.running = false;
    b.done = b.total;
  });
  Json pw = priced_with(book);
  if (reply["result"].is_object()) {
    put(reply["result"], "priced_with", pw);
    Json contract{{"spec", reply["spec"]}, {"buy", buy}, {"sell", sell}};
    put(reply["result"], "contract_key", contract_key(contract));
  }
  put(reply, "buy", buy);
  put(reply, "sell", sell);
  put(reply, "priced_with", std::move(pw));
  return JsonReply{std::move(reply)};
}

}  // namespace

void add_buy_list_route(Routes& routes) {
  routes.post("/api/buy_list", [](App& app, const Request&, const Json& body) { return buy_list_route(app, body); });
}

}  // namespace orv::server
