#include "core/calc/wear_edges.h"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

float norm32(const Skin& s, float f) {
  float lo = static_cast<float>(s.min_float()), hi = static_cast<float>(s.max_float());
  float range = hi - lo;
  return range <= 0 ? 0.0f : (f - lo) / range;
}

double norm_of_float(const Skin& s, float f) { return s.norm(static_cast<double>(f)); }

}  // namespace

Averages32 averages32(const std::vector<InputRow>& inputs) {
  Averages32 a;
  if (inputs.empty()) return a;
  double sum = 0;
  float sum32 = 0;
  for (const InputRow& in : inputs) {
    float f = static_cast<float>(in.flt);
    sum += norm_of_float(*in.skin, f);
    sum32 += norm32(*in.skin, f);
  }
  a.in_double = sum / static_cast<double>(inputs.size());
  a.in_float = sum32 / static_cast<float>(inputs.size());
  return a;
}

float outcome_float_rounded(const Skin& outcome, const Averages32& a) {
  return static_cast<float>(outcome.denorm(a.in_double));
}

float outcome_float_in_float(const Skin& outcome, const Averages32& a) {
  float lo = static_cast<float>(outcome.min_float()), hi = static_cast<float>(outcome.max_float());
  return lo + a.in_float * (hi - lo);
}

std::vector<int> edge_wears(const Skin& outcome, double flt, int wear, const Averages32& a) {
  std::vector<int> wears{wear, wear_index(outcome_float_rounded(outcome, a)),
                         wear_index(outcome_float_in_float(outcome, a))};
  // Within a few 32-bit steps of an edge both sides are possible.
  for (int k = 0; k + 1 < WEAR_COUNT; ++k) {
    const double edge = WEARS[k].upper;
    const float e32 = static_cast<float>(edge);
    const double step = static_cast<double>(std::nextafter(e32, 2.0f)) - static_cast<double>(e32);
    if (std::fabs(flt - edge) <= kEdgeSteps * step) {
      wears.push_back(k);
      wears.push_back(k + 1);
    }
  }
  std::sort(wears.begin(), wears.end());
  wears.erase(std::unique(wears.begin(), wears.end()), wears.end());
  if (wears.size() < 2) wears.clear();
  return wears;
}

}  // namespace orv
