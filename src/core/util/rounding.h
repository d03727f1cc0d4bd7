// Rounding to decimal places exactly as Python's round(x, digits) does: the
// exact binary value rounded to the nearest decimal, ties to even; the same
// as reading back printf("%.*f", digits, x). Keys stored in files depend on it.
#pragma once

namespace orv {

double round_to(double x, int digits);

}  // namespace orv
