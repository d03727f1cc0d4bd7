// What every fuzz target shares: the target reads one input in fuzz_one; a
// parser of outside data may refuse its input only with the program's own
// error kinds (AppError and its kinds, caught in fuzz_main.cc). Anything else
// that escapes (a library's exception, a crash, undefined behaviour seen by
// the sanitizers, a broken promise that ends in __builtin_trap) is a finding.
#pragma once

#include <string_view>

void fuzz_one(std::string_view input);
