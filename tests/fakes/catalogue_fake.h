// The skins dataset and the game's localization files served by a local fake,
// with ORVN_URL_SKINS and ORVN_URL_LOCALIZATION pointing at it for the life of
// the object. By default it serves the real files of tests/fixtures.
#pragma once

#include <string>

#include "fakes/fake_http.h"

namespace orv::test {

class CatalogueFake {
 public:
  CatalogueFake();
  ~CatalogueFake();

  FakeHttp http;
  // Replaces what one path answers, e.g. on_skins(Answer{500, "down"}).
  void on_skins(Answer a) { http.on("/skins.json", std::move(a)); }
  int skins_hits() const { return http.hits("/skins.json"); }
  int localization_hits() const;
};

// A small hand-made dataset item, for catalogue edge cases the real data does not show.
std::string item_json(const std::string& id, const std::string& name, const std::string& rarity,
                      const std::string& collection_id, const std::string& collection_name,
                      const std::string& extra = "");

}  // namespace orv::test
