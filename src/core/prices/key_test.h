// A keyed service's key test: one real request with the key just entered,
// and what came of it. The outcome alone decides whether the key is kept;
// the message is only for the user. Each service's test is its
// PriceService::test_key (service.h).
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orv {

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

}  // namespace orv
