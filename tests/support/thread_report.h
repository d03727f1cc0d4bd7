// The thread lists the program writes on standard error with
// ORVN_TEST_THREADS set ("threads at the start: N" first thing in main,
// "threads at the end: N" just before main returns, each followed by one
// "  <id> <name>" line per thread), read back for the test that no thread of
// the program outlives its end.
#pragma once

#include <set>
#include <sstream>
#include <string>

namespace orv::test {

struct ThreadReport {
  bool has_start = false, has_end = false;
  std::set<std::string> start, end;  // "<id> <name>"

  // Threads alive at the end that were not there when main began (threads a
  // library starts as it loads are there at the start too).
  std::set<std::string> new_at_end() const {
    std::set<std::string> out;
    for (const auto& t : end)
      if (!start.count(t)) out.insert(t);
    return out;
  }
};

inline ThreadReport read_thread_report(const std::string& output) {
  ThreadReport r;
  std::istringstream in(output);
  std::set<std::string>* into = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("threads at the start: ", 0) == 0) {
      r.has_start = true;
      into = &r.start;
    } else if (line.rfind("threads at the end: ", 0) == 0) {
      r.has_end = true;
      into = &r.end;
    } else if (into && line.rfind("  ", 0) == 0) {
      into->insert(line.substr(2));
    } else {
      into = nullptr;
    }
  }
  return r;
}

// The threads of a list that the program started (they name themselves
// "orvn:...").
inline std::set<std::string> programs_own(const std::set<std::string>& threads) {
  std::set<std::string> out;
  for (const auto& t : threads) {
    auto blank = t.find(' ');
    if (blank != std::string::npos && t.compare(blank + 1, 5, "orvn:") == 0) out.insert(t);
  }
  return out;
}

inline std::string listed(const std::set<std::string>& threads) {
  std::string out;
  for (const auto& t : threads) out += t + "\n";
  return out;
}

}  // namespace orv::test
