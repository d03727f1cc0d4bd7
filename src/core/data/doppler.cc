#include "core/data/doppler.h"

#include <algorithm>
#include <stdexcept>

#include "core/util/json.h"

namespace orv {

extern const char* const kDopplerPhasesJson;

bool DopplerPhase::has_paint_index(int index) const {
  return std::find(paint_indexes.begin(), paint_indexes.end(), index) != paint_indexes.end();
}

namespace {

std::vector<DopplerPhase> read_phases(const Json& list) {
  std::vector<DopplerPhase> out;
  for (const Json& p : list) {
    DopplerPhase ph;
    ph.name = p.at("phase").get<std::string>();
    for (const Json& i : p.at("paint_indexes")) ph.paint_indexes.push_back(i.get<int>());
    ph.odds = p.at("odds").get<double>();
    out.push_back(std::move(ph));
  }
  return out;
}

// The finish of a skin's English name: the part after "| ".
std::string_view finish_of(std::string_view name) {
  auto bar = name.rfind("| ");
  return bar == std::string_view::npos ? std::string_view() : name.substr(bar + 2);
}

}  // namespace

PhaseTable parse_phase_table(const std::string& text) {
  Json j = parse_json(text);
  PhaseTable t;
  t.source = j.at("source").get<std::string>();
  t.measured = j.at("measured").get<std::string>();
  const Json& f = j.at("finishes");
  t.doppler = read_phases(f.at("Doppler"));
  t.gamma_doppler = read_phases(f.at("Gamma Doppler"));
  return t;
}

const PhaseTable& phase_table() {
  static const PhaseTable table = parse_phase_table(kDopplerPhasesJson);
  return table;
}

const std::vector<DopplerPhase>* phases_of(const Skin& s) { return phases_of_name(s.name_en()); }

const std::vector<DopplerPhase>* phases_of_name(std::string_view name_en) {
  std::string_view finish = finish_of(name_en);
  if (finish == "Doppler") return &phase_table().doppler;
  if (finish == "Gamma Doppler") return &phase_table().gamma_doppler;
  return nullptr;
}

}  // namespace orv
