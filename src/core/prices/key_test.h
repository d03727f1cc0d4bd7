// A keyed service's key test: one real request with the key just entered,
// and what came of it. The outcome alone decides whether the key is kept;
// the message is only for the user.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orv {

class PriceBook;

enum class KeyTestOutcome {
  accepted,   // the service answered with the key
  refused,    // the service said the key is not valid
  no_answer,  // no connection, a time-out, a rate limit, an error status or an answer not understood
};

struct KeyTestResult {
  KeyTestOutcome outcome = KeyTestOutcome::accepted;
  std::string message;  // the user's text; empty when accepted
};

// Marks an error as the service's refusal of the key it was sent.
class KeyRefusal {
 protected:
  KeyRefusal() = default;
  ~KeyRefusal() = default;
};

// A service's error of kind `Base` that says the key was refused. Its kind
// name and reply status are those of `Base`.
template <class Base>
class KeyRefusedError : public Base, public KeyRefusal {
 public:
  explicit KeyRefusedError(const std::string& message) : Base(message) {}
};

// Runs `request` and types its end: refused when it throws a KeyRefusal,
// no answer when it throws anything else.
template <class F>
KeyTestResult run_key_test(F&& request) {
  try {
    std::forward<F>(request)();
    return {};
  } catch (const std::exception& e) {
    const bool refused = dynamic_cast<const KeyRefusal*>(&e) != nullptr;
    return {refused ? KeyTestOutcome::refused : KeyTestOutcome::no_answer, e.what()};
  }
}

// The key tests of the keyed services, each with the key the book holds.
// `same_key`: the key is the one held before, so a cached answer to the
// test's query may stand for the request.
KeyTestResult test_skinstrack_key(PriceBook& book);
KeyTestResult test_cs2cap_key(PriceBook& book);
KeyTestResult test_market_key(PriceBook& book);
KeyTestResult test_csfloat_key(PriceBook& book, bool same_key);

}  // namespace orv
