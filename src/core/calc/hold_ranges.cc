// The float one input may take while the trader holds every other input: the
// average normalised float is the sum of the inputs' positions over their
// number, so with the others fixed one input's position has a range of its
// own inside the safe window.
#include <algorithm>

#include "core/calc/segments.h"

namespace orv {

void apply_hold_ranges(std::vector<InputRow>& inputs, double norm_floor, double norm_limit) {
  const double n = static_cast<double>(inputs.size());
  double sum = 0;
  for (const InputRow& in : inputs) sum += in.skin->norm(in.flt);
  for (InputRow& in : inputs) {
    const Skin& s = *in.skin;
    double others = sum - s.norm(in.flt);
    double lo = std::clamp(norm_floor * n - others, 0.0, 1.0);
    double hi = std::clamp(norm_limit * n - others, 0.0, 1.0);
    in.hold_min_float = std::max(s.min_float(), s.denorm(lo));
    in.hold_max_float = std::min(s.max_float(), s.denorm(hi));
    // The contract's own average lies in the window, so its own float does
    // too; rounding must not push the bound past it.
    in.hold_min_float = std::min(in.hold_min_float, in.flt);
    in.hold_max_float = std::max(in.hold_max_float, in.flt);
  }
}

}  // namespace orv
