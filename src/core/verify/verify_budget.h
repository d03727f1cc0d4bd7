// The limits of a verification run: how long a limited run goes on, how
// often a run saves, how long a rate limit pauses it.
#pragma once

namespace orv {

inline constexpr double RESUME_AFTER = 300;       // seconds of cooldown after a rate limit
inline constexpr long long VERIFY_MAX_CHECKS = 60; // rows a limited run checks at most
inline constexpr double VERIFY_TIME_LIMIT = 360;   // seconds a limited run takes at most
inline constexpr double STOP_WAIT = 10;            // how long a start waits for the previous run
inline constexpr long long VERIFY_SAVE_ROWS = 3;   // a save during a run: at least this many more rows
inline constexpr double VERIFY_SAVE_SPACING = 20;  // and more than this many seconds since the last

struct VerifyBudget {
  long long max_checks = VERIFY_MAX_CHECKS;
  double time_limit = VERIFY_TIME_LIMIT;
};

}  // namespace orv
