#include "core/prices/ladder.h"

namespace orv {

std::vector<double> ladder_take(const std::vector<LadderPoint>& graph, long long n) {
  std::vector<double> out;
  if (n < 1) return out;
  long long prev = 0;
  for (const auto& [price, cumulative] : graph) {
    for (long long i = cumulative - prev; i > 0; --i) {
      out.push_back(price);
      if (static_cast<long long>(out.size()) >= n) return out;
    }
    prev = cumulative;
  }
  return out;
}

}  // namespace orv
