// The command line of a Windows process, built from its arguments with the
// quoting rules the C runtime reads back (those of Python's
// subprocess.list2cmdline): an argument with a blank or a tab, or an empty
// one, goes in double quotes; a quotation mark is escaped by a backslash and
// the backslashes before it are doubled.
#pragma once

#include <string>
#include <vector>

namespace orv::platform {

std::string windows_command_line(const std::vector<std::string>& args);

}  // namespace orv::platform
