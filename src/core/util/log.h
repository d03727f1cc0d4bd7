// Failure traces. They go to standard error, which the installed build sends
// to errors.log in the data folder.
#pragma once

#include <exception>
#include <string_view>

namespace orv {

// Writes "Traceback (<where>): <kind>: <message>" with the local time.
void log_failure(std::string_view where, const std::exception& e);
// For a failure that is not a std::exception.
void log_failure(std::string_view where, std::string_view message);

}  // namespace orv
