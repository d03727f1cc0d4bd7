// Setting the process environment in tests (UTF-8 names and values), the
// same on both systems.
#pragma once

#include <optional>
#include <string>

namespace orv::test {

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
// nullopt when unset; put_env(name, nullopt) unsets.
std::optional<std::string> get_env(const std::string& name);
void put_env(const std::string& name, const std::optional<std::string>& value);

}  // namespace orv::test
