#include "core/prices/json_read.h"

#include <cmath>
#include <cstdlib>

#include "core/util/errors.h"
#include "core/util/json.h"

namespace orv::prices {

PlainJson parse_plain(std::string_view text) {
  try {
    return PlainJson::parse(text.begin(), text.end());
  } catch (const PlainJson::exception& e) {
    throw ParseError(e.what());
  }
}

const PlainJson* field(const PlainJson& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

bool truthy(const PlainJson* v) { return truthy_value(v); }

std::optional<double> number(const PlainJson* v) {
  if (v == nullptr) return std::nullopt;
  double x = 0;
  if (v->is_number()) {
    x = v->get<double>();
  } else if (v->is_string()) {
    auto t = numeric_text(v->get_ref<const std::string&>());
    if (!t) return std::nullopt;
    x = *t;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

std::optional<long long> whole(const PlainJson* v) {
  if (v == nullptr) return std::nullopt;
  constexpr long long kLimit = 1LL << 53;
  if (v->is_number_integer()) {
    long long x = v->get<long long>();
    return x > kLimit ? kLimit : x < -kLimit ? -kLimit : x;
  }
  if (v->is_number_unsigned()) {
    unsigned long long x = v->get<unsigned long long>();
    return x > static_cast<unsigned long long>(kLimit) ? kLimit : static_cast<long long>(x);
  }
  auto x = number(v);
  if (!x) return std::nullopt;
  double t = std::trunc(*x);
  if (t > static_cast<double>(kLimit)) return kLimit;
  if (t < -static_cast<double>(kLimit)) return -kLimit;
  return static_cast<long long>(t);
}

}  // namespace orv::prices
