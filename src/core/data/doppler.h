// The phases of Doppler and Gamma Doppler finishes: each phase's odds within
// its finish and the paint indexes that name it, from the data file
// src/core/data/doppler_phases.json built into the program. The odds are the
// trading community's estimates; the game publishes none.
//
// Thread safety: the table is read once and never changes.
#pragma once

#include <string>
#include <vector>

#include "core/data/skin.h"

namespace orv {

struct DopplerPhase {
  std::string name;                 // "Phase 1", "Ruby", "Emerald", ...
  std::vector<int> paint_indexes;   // the game's paint indexes of this phase
  double odds = 0;                  // share of the finish's chance
  bool has_paint_index(int index) const;
};

struct PhaseTable {
  std::string source;
  std::string measured;  // the date of the figures
  std::vector<DopplerPhase> doppler, gamma_doppler;
};

// The built-in table; throws if the built-in file is damaged (a build fault).
const PhaseTable& phase_table();

// Parses a table in the data file's form (for tests of the file itself).
PhaseTable parse_phase_table(const std::string& text);

// The phases of a skin whose finish is Doppler or Gamma Doppler, else null.
const std::vector<DopplerPhase>* phases_of(const Skin& s);
// The same by an English item name ("★ Karambit | Doppler").
const std::vector<DopplerPhase>* phases_of_name(std::string_view name_en);

}  // namespace orv
