// The name a thread shows in the system's tools (top -H, a debugger, the
// thread lists of the end-of-program test). Every thread the program starts
// names itself "orvn:<what it does>", so threads of the libraries (the
// window's toolkit, the graphics driver) are told apart from the program's.
#pragma once

#include <string>
#include <string_view>

namespace orv::platform {

// Names the calling thread "orvn:<what>" (cut to the system's limit, 15
// bytes on Linux). Never fails: a system without thread names keeps none.
void name_this_thread(std::string_view what);

// The prefix of every name name_this_thread gives.
inline constexpr std::string_view kThreadPrefix = "orvn:";

}  // namespace orv::platform
