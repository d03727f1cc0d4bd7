// Python 3 as an independent oracle for the stored text forms: the files the
// program writes must equal what Python's json module writes with the same
// options.
#pragma once

#include <string>

namespace orv::test {

// Runs a Python 3 program with the given standard input; returns its standard
// output. Throws when python3 fails.
std::string run_python(const std::string& program, const std::string& input = "");

// json.dumps(json.loads(json_text), <options>) in Python, e.g. options
// "indent=1, ensure_ascii=False".
std::string python_json_dumps(const std::string& json_text, const std::string& options);

}  // namespace orv::test
