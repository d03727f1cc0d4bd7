#include "fakes/catalogue_fake.h"

#include "support/env.h"
#include "support/sandbox.h"

namespace orv::test {

CatalogueFake::CatalogueFake() {
  http.on("/skins.json", Answer{200, read_fixture("skins.json")});
  for (const char* lang : {"english", "russian", "schinese"}) {
    std::string file = std::string("csgo_") + lang + ".json";
    http.on("/" + file, Answer{200, read_fixture(file)});
  }
  set_env("ORVN_URL_SKINS", http.url());
  set_env("ORVN_URL_LOCALIZATION", http.url());
}

CatalogueFake::~CatalogueFake() {
  unset_env("ORVN_URL_SKINS");
  unset_env("ORVN_URL_LOCALIZATION");
}

int CatalogueFake::localization_hits() const {
  return http.hits("/csgo_english.json") + http.hits("/csgo_russian.json") + http.hits("/csgo_schinese.json");
}

std::string item_json(const std::string& id, const std::string& name, const std::string& rarity,
                      const std::string& collection_id, const std::string& collection_name,
                      const std::string& extra) {
  std::string colls = collection_id.empty()
                          ? "[]"
                          : "[{\"id\": \"" + collection_id + "\", \"name\": \"" + collection_name + "\"}]";
  return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"rarity\": {\"name\": \"" + rarity +
         "\"}, \"collections\": " + colls + (extra.empty() ? "" : ", " + extra) + "}";
}

}  // namespace orv::test
