#include "core/calc/spec_rows.h"

#include "core/util/errors.h"
#include "core/util/fields.h"

namespace orv {

namespace {

// No contract holds more than 10 items.
constexpr long long kMaxCount = 10;
// The dearest skins trade for hundreds of thousands of dollars.
constexpr double kMaxPrice = 10000000;

}  // namespace

std::vector<ContractInput> inputs_from_spec(const SkinDB& db, const Json& spec) {
  if (!spec.is_array()) throw RequestError("Поле «spec» должно быть списком скинов");
  std::vector<ContractInput> out;
  for (const Json& row : spec) {
    if (!row.is_object()) throw RequestError("Поле «spec» должно быть списком скинов");
    std::string id = as_text(field(row, "skin_id")).value_or("");
    std::string name = as_text(field(row, "name")).value_or("");
    const Skin* skin = id.empty() ? nullptr : db.skin(id);
    if (!skin && !name.empty()) skin = db.by_name(name);
    if (!skin) throw ContractError("Неизвестный скин: " + (name.empty() ? id : name));

    ContractInput in;
    in.skin = skin;
    in.flt = number_field(row, "float", 0, 0, 1);
    required_field(row, "float");
    in.variant = *parse_variant(word_field(row, "variant", "normal", {"normal", "stattrak", "souvenir"}));
    in.price = optional_number_field(row, "price", 0, kMaxPrice);
    long long count = whole_field(row, "count", 1, 0, kMaxCount);
    for (long long i = 0; i < count; ++i) out.push_back(in);
  }
  return out;
}

}  // namespace orv
