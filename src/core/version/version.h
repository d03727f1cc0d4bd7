#pragma once

namespace orv {

// This program's version.
inline constexpr const char* VERSION = "1.0.0";

}  // namespace orv
