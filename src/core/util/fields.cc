#include "core/util/fields.h"

#include <cmath>

#include "core/util/errors.h"

namespace orv {

namespace {

std::string quoted(std::string_view key) { return "«" + std::string(key) + "»"; }

// Bounds as the user reads them: whole numbers without a decimal point.
std::string bound(double x) {
  if (std::trunc(x) == x && std::fabs(x) < 1e15) return std::to_string(static_cast<long long>(x));
  return format_number(x);
}

[[noreturn]] void refuse_number(std::string_view key, double lo, double hi, bool whole) {
  throw RequestError("Поле " + quoted(key) + " должно быть " + (whole ? "целым числом" : "числом") + " от " +
                     bound(lo) + " до " + bound(hi));
}

}  // namespace

const Json& required_field(const Json& obj, std::string_view key) {
  const Json* v = field(obj, key);
  if (!v) throw RequestError("Не хватает поля " + quoted(key));
  return *v;
}

double number_field(const Json& obj, std::string_view key, double fallback, double lo, double hi) {
  const Json* v = field(obj, key);
  if (!v) return fallback;
  auto x = v->is_boolean() ? std::nullopt : as_number(v);
  if (!x || *x < lo || *x > hi) refuse_number(key, lo, hi, false);
  return *x;
}

std::optional<double> optional_number_field(const Json& obj, std::string_view key, double lo, double hi) {
  const Json* v = field(obj, key);
  if (!v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty())) return std::nullopt;
  return number_field(obj, key, 0, lo, hi);
}

long long whole_field(const Json& obj, std::string_view key, long long fallback, long long lo, long long hi) {
  const Json* v = field(obj, key);
  if (!v) return fallback;
  auto x = v->is_boolean() ? std::nullopt : as_number(v);
  if (!x || std::trunc(*x) != *x || *x < static_cast<double>(lo) || *x > static_cast<double>(hi))
    refuse_number(key, static_cast<double>(lo), static_cast<double>(hi), true);
  return static_cast<long long>(*x);
}

bool flag_field(const Json& obj, std::string_view key, bool fallback) {
  const Json* v = field(obj, key);
  return v ? truthy(v) : fallback;
}

bool yes_no_field(const Json& obj, std::string_view key, bool fallback) {
  const Json* v = field(obj, key);
  if (!v) return fallback;
  if (v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number() && (v->get<double>() == 0 || v->get<double>() == 1)) return v->get<double>() == 1;
  throw RequestError("Поле «" + std::string(key) + "» должно быть true или false");
}

std::string word_field(const Json& obj, std::string_view key, std::string_view fallback,
                       std::initializer_list<std::string_view> words) {
  const Json* v = field(obj, key);
  if (!v) return std::string(fallback);
  const std::string* s = text_of(v);
  if (s)
    for (std::string_view w : words)
      if (*s == w) return *s;
  std::string list;
  for (std::string_view w : words) list += (list.empty() ? "" : ", ") + std::string(w);
  throw RequestError("Поле " + quoted(key) + " должно быть одним из: " + list);
}

std::string text_field(const Json& obj, std::string_view key, std::string_view fallback) {
  const Json* v = field(obj, key);
  if (!v) return std::string(fallback);
  const std::string* s = text_of(v);
  if (!s) throw RequestError("Поле " + quoted(key) + " должно быть текстом");
  return *s;
}

}  // namespace orv
