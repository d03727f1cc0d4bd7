// Error kinds. Each carries a finished message for the user (in Russian,
// translated at the boundary) and a kind name that the API puts in front of
// unexpected failures ("{kind}: {message}").
#pragma once

#include <stdexcept>
#include <string>

namespace orv {

// The base of every error the program raises itself. Its reply status is the
// reply's status when the error reaches the local API: below 500 the user
// sees the message alone; 500 is an unexpected failure, answered as
// "{kind}: {message}" with its trace in the error log.
class AppError : public std::runtime_error {
 public:
  explicit AppError(const std::string& message) : std::runtime_error(message) {}
  virtual const char* kind() const noexcept { return "RuntimeError"; }
  virtual int reply_status() const noexcept { return 500; }
};

#define ORV_ERROR_KIND(Name, Base, Status)                                  \
  class Name : public Base {                                                \
   public:                                                                  \
    explicit Name(const std::string& message) : Base(message) {}           \
    const char* kind() const noexcept override { return #Name; }           \
    int reply_status() const noexcept override { return Status; }                \
  };

// A contract the game would not accept, or that cannot be priced.
ORV_ERROR_KIND(ContractError, AppError, 400)
// A notice that could not be sent.
ORV_ERROR_KIND(NotifyError, AppError, 400)
// Steam order books and sales histories.
ORV_ERROR_KIND(SteamDepthError, AppError, 400)
// A request that cannot be served as asked: a body that is not a JSON
// object, a field missing or of the wrong kind. The message says which.
ORV_ERROR_KIND(RequestError, AppError, 400)
// The calling thread's cancel check fired.
ORV_ERROR_KIND(Cancelled, AppError, 500)
ORV_ERROR_KIND(CS2CapError, AppError, 500)
ORV_ERROR_KIND(CSFloatError, AppError, 500)
ORV_ERROR_KIND(MarketError, AppError, 500)
// A value of the wrong shape inside the program.
ORV_ERROR_KIND(ValueError, AppError, 500)

#undef ORV_ERROR_KIND

// Malformed JSON text.
class ParseError : public AppError {
 public:
  explicit ParseError(const std::string& message) : AppError(message) {}
  const char* kind() const noexcept override { return "JSONDecodeError"; }
};

// A failure a route answers with its own status and message (409 "Скан уже
// идёт", 404 for an unknown entry, the 400 texts routes name themselves).
class RouteError : public AppError {
 public:
  RouteError(int status, const std::string& message) : AppError(message), status_(status) {}
  const char* kind() const noexcept override { return "RouteError"; }
  int reply_status() const noexcept override { return status_; }

 private:
  int status_;
};

// The kind name of any exception: our own kinds by name, library ones by type.
std::string error_kind(const std::exception& e);

// The reply status of any exception: its own for ours, 500 for the rest.
int error_status(const std::exception& e);

}  // namespace orv
