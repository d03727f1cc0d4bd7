#include "core/verify/steam_check.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/calc/evaluation.h"
#include "core/favorites/contract_key.h"
#include "core/prices/price_book.h"
#include "core/util/cancel.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/tasks.h"
#include "core/util/fields.h"
#include "core/util/rounding.h"
#include "core/verify/live_checks.h"
#include "core/prices/priced_with.h"
#include "core/calc/spec_rows.h"

namespace orv {

namespace {

// The distinct problems of one check, in the order they happened.
class Problems {
 public:
  void add(const std::string& message) {
    if (std::find(list_.begin(), list_.end(), message) == list_.end()) list_.push_back(message);
  }
  Json joined() const {
    if (list_.empty()) return nullptr;
    std::string all;
    for (const std::string& m : list_) all += (all.empty() ? "" : "; ") + m;
    return all;
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::vector<std::string> list_;
};

// What the live requests brought.
struct Fetched {
  LiveInputs live;
  Json no_ladder = Json::array();
  long long books = 0;      // order books received
  long long histories = 0;  // outcome sales histories received
};

// Marks the check running when none runs (one step, so two checks started
// at once cannot both pass) and clears it when the object goes.
class SteamBusy {
 public:
  SteamBusy(Workspace& app, long long total) : app_(app) {
    bool busy = false;
    app_.state.update_steam([&](SteamCheck& s) {
      if (s.running) {
        busy = true;
        return;
      }
      s = SteamCheck{true, 0, total, std::nullopt};
    });
    if (busy) throw RouteError(409, "Проверка Steam уже идёт");
  }
  ~SteamBusy() {
    app_.state.update_steam([](SteamCheck& s) { s.running = false; });
  }
  SteamBusy(const SteamBusy&) = delete;
  SteamBusy& operator=(const SteamBusy&) = delete;
  void step() {
    app_.state.update_steam([](SteamCheck& s) { ++s.done; });
  }

 private:
  Workspace& app_;
};

void move_to_norm(std::vector<ContractInput>& inputs, double norm) {
  const double n = std::clamp(norm, 0.0, 1.0);
  for (ContractInput& in : inputs)
    in.flt = std::clamp(in.skin->denorm(n), in.skin->min_float(), in.skin->max_float());
}

void fetch_books(PriceBook& book, const std::vector<std::string>& names, Fetched& f, Problems& problems,
                 SteamBusy& busy) {
  for (const std::string& name : names) {
    try {
      std::optional<DepthEntry> depth = book.fetch_depth(name);
      if (depth) {
        f.live.ladders[name] = std::move(depth->graph);
        ++f.books;
      } else {
        f.no_ladder.push_back(name);
      }
    } catch (const std::exception& e) {
      problems.add(e.what());
      return;
    }
    busy.step();
  }
}

void fetch_outcomes(PriceBook& book, const std::vector<std::string>& names, Fetched& f, Problems& problems,
                    SteamBusy& busy) {
  const bool live_price = !book.cs2cap_key().empty();
  for (const std::string& name : names) {
    try {
      if (live_price) book.fetch_steam(name);
      book.fetch_sales(name);
      ++f.histories;
    } catch (const std::exception& e) {
      problems.add(e.what());
      return;
    }
    busy.step();
  }
}

// The evaluations with the live data, as a result record with the counts of
// premiums and float lists; {"error_contract"} for an invalid contract.
Json evaluate_checked(Workspace& app, const SkinDB& db, PriceBook& book, const std::vector<ContractInput>& inputs,
                      const SteamCheckRequest& r, Fetched& f, Problems& problems) {
  EvalOptions o;
  o.buy = r.buy;
  o.sell = r.sell;
  o.min_out_volume = r.min_out_volume;
  try {
    ContractResult first = evaluate_live(db, book, inputs, o, f.live, false);
    try {
      Premiums premiums = premiums_for(book, first);
      for (const std::string& e : premiums.errors) problems.add(e);
      f.live.premiums = std::move(premiums.map);
      PhaseListings phases = phase_listings_for(book, first);
      for (const std::string& e : phases.errors) problems.add(e);
      f.live.phases = std::move(phases.map);
    } catch (const Cancelled& e) {
      problems.add(e.what());  // the check's bound: evaluated without premiums or phase prices
    }
    try {
      f.live.lists = market_lists_for(app, book, first, r.buy);
    } catch (const std::exception& e) {
      problems.add(e.what());
    }
    if (r.buy == Source::order) {
      for (const std::string& name : input_names(inputs, true)) {
        try {
          book.fetch_sales(name);
        } catch (const std::exception& e) {
          problems.add(e.what());
          break;
        }
      }
      f.live.fits = order_fits(book.view(), first);
    }
    ContractResult result = f.live.any_extra() ? evaluate_live(db, book, inputs, o, f.live, true) : std::move(first);
    Json out = result.to_json(12);
    put(out, "checked_float", f.live.premiums.size());
    put(out, "checked_market", f.live.lists ? f.live.lists->size() : 0);
    return out;
  } catch (const ContractError& e) {
    return Json{{"error_contract", e.what()}};
  }
}

// The moved inputs as spec rows: one per skin, variant, float (to 6
// decimals) and own price, in input order.
Json moved_spec(const std::vector<ContractInput>& inputs) {
  using Key = std::tuple<std::string, Variant, double, std::optional<double>>;
  std::vector<std::pair<Key, Json>> groups;
  for (const ContractInput& in : inputs) {
    Key k{in.skin->name(), in.variant, round_to(in.flt, 6), in.price};
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == k; });
    if (it != groups.end()) {
      it->second["count"] = it->second["count"].get<long long>() + 1;
      continue;
    }
    Json row = record(7);
    put(row, "skin_id", in.skin->id());
    put(row, "name", std::get<0>(k));
    put(row, "variant", variant_word(in.variant));
    put(row, "float", in.flt);
    put(row, "count", 1);
    put(row, "image", in.skin->image() ? Json(*in.skin->image()) : Json());
    if (in.price) put(row, "price", *in.price);
    groups.emplace_back(std::move(k), std::move(row));
  }
  Json spec = Json::array();
  for (auto& g : groups) spec.push_back(std::move(g.second));
  return spec;
}

}  // namespace

SteamCheckRequest steam_check_request(const Json& body) {
  SteamCheckRequest r;
  r.spec = required_field(body, "spec");
  r.min_out_volume = whole_field(body, "min_out_volume", 0, 0, 1000000);
  r.buy = *parse_source(word_field(body, "buy", "steam", {"market", "steam", "best", "order"}));
  r.sell = *parse_source(word_field(body, "sell", "market", {"market", "steam", "best"}));
  if (optional_number_field(body, "norm", -1e9, 1e9)) r.norm = body["norm"];
  return r;
}

std::string steam_check_limit_text() {
  return "Проверка Steam шла дольше " + std::to_string(static_cast<long long>(STEAM_CHECK_LIMIT)) +
         " с и остановлена; результат посчитан по тому, что успело прийти";
}

Json steam_check(Workspace& app, const SteamCheckRequest& r) {
  auto db = app.db.get();
  auto book = app.prices.get();
  if (!db || !book) throw AppError("Данные ещё загружаются");
  std::vector<ContractInput> inputs = inputs_from_spec(*db, r.spec);
  if (r.norm) move_to_norm(inputs, *as_number(*r.norm));

  std::vector<std::string> book_names, outcome_names;
  if (needs_order_books(r.buy)) book_names = input_names(inputs, true);
  if (needs_histories(r.sell)) outcome_names = history_names(*db, inputs);
  set_rate(app, *book);

  Fetched f;
  Problems problems;
  Json out;
  {
    SteamBusy busy(app, static_cast<long long>(book_names.size() + outcome_names.size()));
    // The whole check, its waits and its requests in flight included, ends
    // at STEAM_CHECK_LIMIT or when the program stops; what arrived by then is
    // evaluated, and the reply says why the check ended early.
    const double end = clock().now() + STEAM_CHECK_LIMIT;
    bool over = false, stopping = false;
    CancelScope limit([&] {
      if (app.tasks.stopping()) stopping = true;
      if (clock().now() >= end) over = true;
      return over || stopping;
    });
    Problems fetched;
    fetch_books(*book, book_names, f, fetched, busy);
    fetch_outcomes(*book, outcome_names, f, fetched, busy);  // also after a failed order book
    out = evaluate_checked(app, *db, *book, inputs, r, f, fetched);
    // A cancelled request says "Проверка остановлена"; the reason replaces it.
    if (over) problems.add(steam_check_limit_text());
    if (stopping) problems.add("Программа закрывается, проверка Steam остановлена");
    for (const std::string& m : fetched.list())
      if (!((over || stopping) && m == "Проверка остановлена")) problems.add(m);
  }
  const bool valid = !out.contains("error_contract");
  Json spec = r.spec;
  if (valid && r.norm && !inputs.empty()) {
    spec = moved_spec(inputs);
    put(out, "spec", spec);
    put(out, "at_norm", *r.norm);
  }
  put(out, "checked_inputs", f.books);
  put(out, "checked_outputs", f.histories);
  put(out, "no_ladder", std::move(f.no_ladder));
  Json error = problems.joined();
  put(out, "error", error);
  app.state.update_steam([&](SteamCheck& s) { s.error = error.is_null() ? std::nullopt : std::optional<std::string>(error.get<std::string>()); });
  if (valid) {
    // As an evaluation: the terms it was priced under and its key.
    put(out, "priced_with", priced_with(app.prices.get()));
    put(out, "contract_key", contract_key(Json{{"spec", spec}, {"buy", to_word(r.buy)}, {"sell", to_word(r.sell)}}));
  }
  return out;
}

}  // namespace orv
