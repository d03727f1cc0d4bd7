// What the code under test writes to standard error (where failure traces
// go) while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace orv::test {

class CapturedStderr {
 public:
  CapturedStderr() { testing::internal::CaptureStderr(); }
  ~CapturedStderr() {
    if (!taken_) testing::internal::GetCapturedStderr();
  }
  // Ends the capture and returns what was written.
  std::string text() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

}  // namespace orv::test
