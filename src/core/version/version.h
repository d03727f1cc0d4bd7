// This program's version and the User-Agent it sends, both from the one
// version number in CMakeLists.txt (project(VERSION)).
#pragma once

#include <string_view>

#include "build_config.h"

namespace orv {

// Both are defined in the generated build_info.cc (cmake/build_info.cc.in).
extern const char* const VERSION;

// Sent with every request the program makes to an outside service that does
// not ask for another: "orvane-scanner/{version}".
extern const std::string_view USER_AGENT;

}  // namespace orv
