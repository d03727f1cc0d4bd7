// The simulator's own seeded random numbers.
//
// Every value of the synthetic market comes from a splitmix64 stream seeded
// by the world's seed mixed with the item's market name, so an item's prices
// do not depend on which other items exist or in which order they are built:
// the demo excerpt and the full catalogue price a shared name the same way.
// Nothing here reads the system's entropy.
//
// Thread safety: an Rng is a plain value; use one per thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace orv::sim {

// FNV-1a over the bytes, for turning a name into a seed.
inline uint64_t fnv1a64(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // The stream of one named thing in the world of a seed; `salt` separates
  // independent streams of the same name (prices, history, ladder).
  Rng(uint64_t seed, std::string_view name, uint64_t salt = 0)
      : state_(seed ^ fnv1a64(name) ^ (salt * 0xD6E8FEB86659FD93ull)) {
    next();
  }

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  bool chance(double p) { return uniform() < p; }
  // Standard normal (Box-Muller, both values of a pair used in turn).
  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double u1 = uniform();
    double u2 = uniform();
    if (u1 < 1e-300) u1 = 1e-300;
    double radius = std::sqrt(-2.0 * std::log(u1)), angle = 6.283185307179586 * u2;
    spare_ = radius * std::sin(angle);
    has_spare_ = true;
    return radius * std::cos(angle);
  }
  // exp(mu + sigma * N(0, 1)): a positive factor around exp(mu).
  double lognormal(double mu, double sigma) { return std::exp(mu + sigma * normal()); }
  // A Poisson count; a normal approximation for large means.
  int poisson(double mean) {
    if (mean <= 0) return 0;
    if (mean > 15) {
      double v = std::round(mean + std::sqrt(mean) * normal());
      return v < 0 ? 0 : static_cast<int>(v);
    }
    double limit = std::exp(-mean), p = 1.0;
    int k = 0;
    do {
      ++k;
      p *= uniform();
    } while (p > limit);
    return k - 1;
  }

 private:
  uint64_t state_;
  double spare_ = 0;
  bool has_spare_ = false;
};

}  // namespace orv::sim
