// Wear edges: the game keeps an item's float as a 32-bit float, and nobody
// outside the game knows whether it works out the outcome float in 32 or 64
// bits. Next to a band edge the answer can differ, so an outcome whose float
// lies within a few 32-bit steps of an edge, or whose wear changes when the
// inputs are held as 32-bit floats, is marked with the wears it may get.
#pragma once

#include <vector>

#include "core/calc/contract_result.h"

namespace orv {

// Outcomes within this many 32-bit steps of a band edge are on the edge.
inline constexpr int kEdgeSteps = 4;

// The inputs' average normalised float with every input float held as a
// 32-bit float: once worked out in doubles, once in 32-bit arithmetic.
struct Averages32 {
  double in_double = 0;
  float in_float = 0;
};

Averages32 averages32(const std::vector<InputRow>& inputs);

// The outcome float in 32 bits: the double result rounded to 32 bits, and
// the same sum done in 32-bit arithmetic.
float outcome_float_rounded(const Skin& outcome, const Averages32& a);
float outcome_float_in_float(const Skin& outcome, const Averages32& a);

// The wear indexes the game may give an outcome of float `flt` (the double
// result, of wear `wear`), ascending; empty when the outcome is not on an
// edge.
std::vector<int> edge_wears(const Skin& outcome, double flt, int wear, const Averages32& a);

}  // namespace orv
