#include "server/spec_rows.h"

#include <algorithm>
#include <cmath>

#include "core/util/errors.h"

namespace orv::server {

namespace {

constexpr double kMaxCopies = 100;

double required_number(const Json& row, const char* key) {
  const Json* v = field(row, key);
  if (!v) throw ValueError(std::string("spec row without '") + key + "'");
  auto x = as_number(v);
  if (!x) throw ValueError(std::string("spec row: '") + key + "' is not a number: " + dump_compact(*v));
  return *x;
}

}  // namespace

std::vector<ContractInput> inputs_from_spec(const SkinDB& db, const Json& spec) {
  if (!spec.is_array()) throw ValueError("spec is not a list of rows");
  std::vector<ContractInput> out;
  for (const Json& row : spec) {
    if (!row.is_object()) throw ValueError("spec row is not an object");
    std::string id = as_text(field(row, "skin_id")).value_or("");
    std::string name = as_text(field(row, "name")).value_or("");
    const Skin* skin = id.empty() ? nullptr : db.skin(id);
    if (!skin && !name.empty()) skin = db.by_name(name);
    if (!skin) throw ContractError("Неизвестный скин: " + (name.empty() ? id : name));

    ContractInput in;
    in.skin = skin;
    in.flt = required_number(row, "float");
    std::string variant = as_text(field(row, "variant")).value_or("normal");
    auto v = parse_variant(variant);
    if (!v) throw ValueError("unknown variant " + variant);
    in.variant = *v;
    const Json* price = field(row, "price");
    if (price && !price->is_null() && !(price->is_string() && price->get_ref<const std::string&>().empty()))
      in.price = required_number(row, "price");

    long long count = 1;
    if (const Json* c = field(row, "count")) {
      auto n = as_number(c);
      if (!n || !std::isfinite(*n)) throw ValueError("spec row: 'count' is not a number: " + dump_compact(*c));
      // No contract holds more than 10 items; a huge count must not exhaust
      // memory before the evaluation rejects the size.
      count = static_cast<long long>(std::trunc(std::min(*n, kMaxCopies)));
    }
    for (long long i = 0; i < count; ++i) out.push_back(in);
  }
  return out;
}

}  // namespace orv::server
