// One family of readers for every JSON value the program reads, for both
// JSON types it uses (the order-keeping Json of records and replies, and the
// plain nlohmann::json that the large price documents are parsed into).
//
// They read values the way the services' own clients do: a number may arrive
// as numeric text, a field that must be "present and not zero" is absent,
// null, 0, false or empty when it is not, and nothing here throws or casts
// out of range. Numeric text is decimal only ("1.5", " -2 ", "1e3"): "nan",
// "inf" and hex ("0x10") are not numbers, and neither is a value that does
// not fit a double.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orv {

// A decimal number written as text, with white space around it allowed;
// nullopt for anything else and for values beyond a double's range.
std::optional<double> numeric_text(std::string_view s);

// Whole numbers read here stay within ±2^53, where every integer is exact as
// a double, so no conversion in the program can overflow.
inline constexpr long long kWholeLimit = 1LL << 53;

// Field of an object, or nullptr when v is no object or lacks the key.
template <class J>
const J* field(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// "Present and not zero": false for absent, null, false, 0, 0.0, "", [] and {}.
template <class J>
bool truthy(const J* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->template get<bool>();
  if (v->is_number_unsigned()) return v->template get<unsigned long long>() != 0;
  if (v->is_number_integer()) return v->template get<long long>() != 0;
  if (v->is_number_float()) return v->template get<double>() != 0.0;
  if (v->is_string()) return !v->template get_ref<const std::string&>().empty();
  if (v->is_array() || v->is_object()) return !v->empty();
  return true;
}

// A finite number, or decimal numeric text; nullopt for anything else
// (bools, "abc", "nan", "0x10", "1e400").
template <class J>
std::optional<double> as_number(const J* v) {
  if (v == nullptr) return std::nullopt;
  double x = 0;
  if (v->is_number()) {
    x = v->template get<double>();
  } else if (v->is_string()) {
    auto t = numeric_text(v->template get_ref<const std::string&>());
    if (!t) return std::nullopt;
    x = *t;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

// A whole number (a fractional one truncated toward zero) like as_number,
// clamped to ±kWholeLimit.
template <class J>
std::optional<long long> as_int(const J* v) {
  if (v == nullptr) return std::nullopt;
  // Unsigned first: the library counts unsigned values as integers too.
  if (v->is_number_unsigned()) {
    unsigned long long x = v->template get<unsigned long long>();
    return x > static_cast<unsigned long long>(kWholeLimit) ? kWholeLimit : static_cast<long long>(x);
  }
  if (v->is_number_integer()) {
    long long x = v->template get<long long>();
    return x > kWholeLimit ? kWholeLimit : x < -kWholeLimit ? -kWholeLimit : x;
  }
  auto x = as_number(v);
  if (!x) return std::nullopt;
  double t = std::trunc(*x);
  if (t > static_cast<double>(kWholeLimit)) return kWholeLimit;
  if (t < -static_cast<double>(kWholeLimit)) return -kWholeLimit;
  return static_cast<long long>(t);
}

// The text of a string value; nullptr for anything else.
template <class J>
const std::string* text_of(const J* v) {
  if (v == nullptr || !v->is_string()) return nullptr;
  return &v->template get_ref<const std::string&>();
}

// A copy of the text of a string value; nullopt for anything else.
template <class J>
std::optional<std::string> as_text(const J* v) {
  const std::string* s = text_of(v);
  if (!s) return std::nullopt;
  return *s;
}

// The same readers on values instead of pointers.
template <class J>
  requires(!std::is_pointer_v<J> && !std::is_null_pointer_v<J>)
bool truthy(const J& v) {
  return truthy(&v);
}
template <class J>
  requires(!std::is_pointer_v<J> && !std::is_null_pointer_v<J>)
std::optional<double> as_number(const J& v) {
  return as_number(&v);
}
template <class J>
  requires(!std::is_pointer_v<J> && !std::is_null_pointer_v<J>)
std::optional<long long> as_int(const J& v) {
  return as_int(&v);
}

}  // namespace orv
