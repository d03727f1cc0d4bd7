// This program's version and the User-Agent it sends, both from the one
// version number in CMakeLists.txt (project(VERSION)).
#pragma once

#include <string_view>

#include "build_config.h"

namespace orv {

inline constexpr const char* VERSION = build::kVersion.data();

// Sent with every request the program makes to an outside service that does
// not ask for another.
inline constexpr std::string_view USER_AGENT = "orvane-scanner/" ORVN_VERSION_TEXT;

}  // namespace orv
