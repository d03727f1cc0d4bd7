// The four scenarios the page and the auto-scan offer: a buy source and a
// sell source joined by ">" (the scenario key), with their display names,
// the same the page's scan form gives them (its buy and sell sources).
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace orv {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> SCEN_NAMES = {{
    {"steam>steam", "Steam → Steam"},
    {"order>steam", "Заявки в Steam → Steam"},
    {"steam>market", "Steam → Market.CSGO"},
    {"market>market", "Market.CSGO → Market.CSGO"},
}};

}  // namespace orv
