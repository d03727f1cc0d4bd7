#include "core/util/errors.h"

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace orv {

std::string error_kind(const std::exception& e) {
  if (auto* app = dynamic_cast<const AppError*>(&e)) return app->kind();
  if (dynamic_cast<const nlohmann::json::parse_error*>(&e)) return "JSONDecodeError";
  if (dynamic_cast<const nlohmann::json::type_error*>(&e)) return "TypeError";
  if (dynamic_cast<const nlohmann::json::out_of_range*>(&e)) return "KeyError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "KeyError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  // Anything else: the demangled type name without its namespaces.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
  std::string s = status == 0 && name ? name.get() : typeid(e).name();
  auto pos = s.rfind("::");
  return pos == std::string::npos ? s : s.substr(pos + 2);
}

int error_status(const std::exception& e) {
  auto* app = dynamic_cast<const AppError*>(&e);
  return app ? app->reply_status() : 500;
}

}  // namespace orv
