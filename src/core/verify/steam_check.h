// The Steam check of one contract: the verification's re-evaluation for a
// contract of the page, on the request thread, with its progress published
// in the `steam` record of the state for the status route.
//
// Only one check runs at a time: the busy test and the start are one step
// under the state's lock. A check is not stopped by the verification's stop,
// but has a bound of its own: STEAM_CHECK_LIMIT seconds for the whole check,
// waits and requests in flight included (and the program's end). What
// arrived by then is evaluated, and `error` says that the check ended early.
// A failed live request is recorded, ends that kind of request, and the
// contract is still evaluated with whatever arrived.
#pragma once

#include <optional>

#include "core/prices/records.h"
#include "core/util/json.h"
#include "core/scanner/workspace.h"

namespace orv {

// Longest a Steam check may take: its order books and histories at Steam's
// pacing fit easily; Steam's long rate-limit pauses do not.
inline constexpr double STEAM_CHECK_LIMIT = 120;
// The problem text of a check that reached STEAM_CHECK_LIMIT.
std::string steam_check_limit_text();

struct SteamCheckRequest {
  Json spec;  // contract spec rows
  long long min_out_volume = 0;
  Source buy = Source::steam;
  Source sell = Source::market;
  // A normalised position to move every input to, as sent (a number).
  std::optional<Json> norm;
};

// The contract result with `checked_float`, `checked_market`,
// `checked_inputs`, `checked_outputs`, `no_ladder`, `error`, with `norm` also
// `spec` (the moved inputs as spec rows) and `at_norm`; or
// {"error_contract", "checked_inputs", "checked_outputs", "no_ladder",
// "error"} when the contract is not valid. Throws RouteError 409 "Проверка
// Steam уже идёт" while another check runs, and the spec's own errors
// (ContractError, RequestError) before anything starts.
Json steam_check(Workspace& app, const SteamCheckRequest& request);

// The request of the route's body; throws RequestError naming a bad field.
SteamCheckRequest steam_check_request(const Json& body);

}  // namespace orv
