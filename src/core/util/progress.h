// What long work (a scan, a verification, an auto-scan run) shares with
// whoever started it: how far it has come and whether it should end early.
//
// Thread safety: the work calls both members from its own threads (a scan's
// worker threads included), so an implementation must take calls from any
// thread.
#pragma once

#include <functional>

namespace orv {

class Progress {
 public:
  virtual ~Progress() = default;
  // The share of the work done, from 0 to 1, never falling.
  virtual void report(double fraction) { (void)fraction; }
  // True once the work should end; it then ends within about a second.
  virtual bool cancelled() const { return false; }
};

// A Progress made of two functions; either may be empty.
class ProgressFns final : public Progress {
 public:
  ProgressFns(std::function<void(double)> report, std::function<bool()> cancelled = {})
      : report_(std::move(report)), cancelled_(std::move(cancelled)) {}
  void report(double fraction) override {
    if (report_) report_(fraction);
  }
  bool cancelled() const override { return cancelled_ && cancelled_(); }

 private:
  std::function<void(double)> report_;
  std::function<bool()> cancelled_;
};

}  // namespace orv
