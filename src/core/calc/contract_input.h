// One input item of a contract: a catalogue skin at a float, in a variant,
// optionally at the user's own price.
#pragma once

#include <optional>

#include "core/data/rarity.h"
#include "core/data/skin.h"

namespace orv {

struct ContractInput {
  const Skin* skin = nullptr;  // owned by the catalogue
  double flt = 0;
  Variant variant = Variant::Normal;
  std::optional<double> price;  // own price in USD; marks the source "своя"
};

}  // namespace orv
