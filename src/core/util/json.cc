#include "core/util/json.h"

#include <cmath>
#include <cstdlib>

#include "core/util/errors.h"

namespace orv {

namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

void write_spaced(const Json& v, std::string& out) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      out += Json(it.key()).dump(-1, ' ', false, kReplace);
      out += ": ";
      write_spaced(it.value(), out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      write_spaced(e, out);
    }
    out += ']';
  } else {
    out += v.dump(-1, ' ', false, kReplace);
  }
}

}  // namespace

Json parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    throw ParseError(e.what());
  }
}

std::optional<Json> try_parse_json(std::string_view text) {
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::string dump_compact(const Json& v) { return v.dump(-1, ' ', false, kReplace); }

std::string dump_spaced(const Json& v) {
  std::string out;
  write_spaced(v, out);
  return out;
}

std::string dump_indent1(const Json& v) { return v.dump(1, ' ', false, kReplace); }

bool truthy(const Json* v) { return truthy_value(v); }

std::optional<double> numeric_text(const std::string& s) {
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') ++begin;
  if (*begin == '\0') return std::nullopt;
  char* end = nullptr;
  double x = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end != '\0') return std::nullopt;
  return x;
}

const Json* field(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<double> as_number(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return numeric_text(v->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<long long> as_int(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_unsigned()) return static_cast<long long>(v->get<unsigned long long>());
  auto x = as_number(v);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return static_cast<long long>(std::trunc(*x));
}

std::optional<std::string> as_text(const Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string format_number(double x) { return Json(x).dump(); }

}  // namespace orv
