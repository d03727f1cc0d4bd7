// Waiting for a condition instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orv::test {

// Polls pred every millisecond of real time until it holds or the time-out
// passes. Returns whether it held.
inline bool wait_for(const std::function<bool()>& pred, double timeout_seconds = 10.0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

}  // namespace orv::test
