// Error kinds. Each carries a finished message for the user (in Russian,
// translated at the boundary) and a kind name that the API puts in front of
// unexpected failures ("{kind}: {message}").
#pragma once

#include <stdexcept>
#include <string>

namespace orv {

class AppError : public std::runtime_error {
 public:
  explicit AppError(const std::string& message) : std::runtime_error(message) {}
  virtual const char* kind() const noexcept { return "RuntimeError"; }
};

#define ORV_ERROR_KIND(Name, Base)                                          \
  class Name : public Base {                                                \
   public:                                                                  \
    explicit Name(const std::string& message) : Base(message) {}           \
    const char* kind() const noexcept override { return #Name; }           \
  };

// A contract the game would not accept, or that cannot be priced (answered 400).
ORV_ERROR_KIND(ContractError, AppError)
// A notice that could not be sent (answered 400).
ORV_ERROR_KIND(NotifyError, AppError)
// Steam order books and sales histories (answered 400).
ORV_ERROR_KIND(SteamDepthError, AppError)
// The calling thread's cancel check fired.
ORV_ERROR_KIND(Cancelled, AppError)
ORV_ERROR_KIND(CS2CapError, AppError)
ORV_ERROR_KIND(CSFloatError, AppError)
ORV_ERROR_KIND(MarketError, AppError)
// Malformed JSON text.
class ParseError : public AppError {
 public:
  explicit ParseError(const std::string& message) : AppError(message) {}
  const char* kind() const noexcept override { return "JSONDecodeError"; }
};
// A request body or field of the wrong shape.
ORV_ERROR_KIND(ValueError, AppError)

#undef ORV_ERROR_KIND

// The kind name of any exception: our own kinds by name, library ones by type.
std::string error_kind(const std::exception& e);

// The errors that reach the user as 400 with their own message.
bool is_user_message_error(const std::exception& e);

}  // namespace orv
