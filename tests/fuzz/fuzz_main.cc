#include <cstddef>
#include <cstdint>

#include "core/util/errors.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const orv::AppError&) {
    // The program's own refusal of a bad input.
  }
  return 0;
}
