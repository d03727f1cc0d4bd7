#include "core/util/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/util/errors.h"

namespace orv {

namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

// How a text form separates items and keys, and how deep it indents.
struct Style {
  const char* item_sep;  // between items: ", " or "," ("," then a line break when indenting)
  const char* key_sep;   // after a key: ": " or ":"
  int indent;            // blanks per level; -1 for one line
  bool ascii;            // non-ASCII characters as \u escapes
};

// The length of the well-formed UTF-8 sequence of two to four bytes at
// s[i] (a lead byte of 0xC2 or more), or 0 when the bytes there are not one.
size_t utf8_sequence(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  size_t n = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // The second byte's range depends on the lead (no overlong forms, no
  // surrogates, nothing above U+10FFFF); the others are 0x80..0xBF.
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

// True when the library would write the text unchanged between its quotes:
// printable ASCII without quote or backslash, and (when not all ASCII is
// asked for) well-formed UTF-8.
bool written_as_is(const std::string& s, bool ascii) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    size_t n = c >= 0x80 && !ascii ? utf8_sequence(s, i) : 0;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void write_string(const std::string& s, std::string& out, bool ascii) {
  // Most texts (keys, names, codes) need no escape: written as they are.
  if (written_as_is(s, ascii)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  // The library's own escaping (with invalid UTF-8 replaced), which is
  // Python's: quotes, backslashes and control characters.
  out += Json(s).dump(-1, ' ', ascii, kReplace);
}

void newline(std::string& out, const Style& st, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(st.indent * depth), ' ');
}

void write(const Json& v, std::string& out, const Style& st, int depth) {
  if (v.is_object() || v.is_array()) {
    bool object = v.is_object();
    out += object ? '{' : '[';
    if (v.empty()) {
      out += object ? '}' : ']';
      return;
    }
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += st.indent < 0 ? st.item_sep : ",";
      first = false;
      if (st.indent >= 0) newline(out, st, depth + 1);
      if (object) {
        write_string(it.key(), out, st.ascii);
        out += st.key_sep;
      }
      write(it.value(), out, st, depth + 1);
    }
    if (st.indent >= 0) newline(out, st, depth);
    out += object ? '}' : ']';
  } else if (v.is_string()) {
    write_string(v.get_ref<const std::string&>(), out, st.ascii);
  } else if (v.is_number_float()) {
    out += format_number(v.get<double>());
  } else {
    out += v.dump();
  }
}

std::string dump_with(const Json& v, const Style& st) {
  std::string out;
  write(v, out, st, 0);
  return out;
}

}  // namespace

bool json_too_deep(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Json parse_json(std::string_view text) {
  if (json_too_deep(text)) throw ParseError("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    throw ParseError(e.what());
  }
}

std::optional<Json> try_parse_json(std::string_view text) {
  if (json_too_deep(text)) return std::nullopt;
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::string dump_compact(const Json& v) { return dump_with(v, {",", ":", -1, false}); }
std::string dump_spaced(const Json& v) { return dump_with(v, {", ", ": ", -1, false}); }
std::string spaced_from_compact(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 8);
  bool in_string = false;
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    out += c;
    if (in_string) {
      if (c == '\\' && i + 1 < compact.size())
        out += compact[++i];
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == ':') {
      out += ' ';
    }
  }
  return out;
}
std::string dump_spaced_ascii(const Json& v) { return dump_with(v, {", ", ": ", -1, true}); }
std::string dump_indent1(const Json& v) { return dump_with(v, {",", ": ", 1, false}); }

std::optional<double> numeric_text(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // Decimal syntax only: [sign] digits [. digits] [e [sign] digits], with at
  // least one digit before the exponent. strtod alone would also take "nan",
  // "inf" and hexadecimal text.
  size_t i = 0, n = s.size();
  auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = 0;
  while (digit(i)) ++i, ++mantissa;
  if (i < n && s[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++mantissa;
  }
  if (mantissa == 0) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  if (i != n) return std::nullopt;
  std::string copy(s);
  double x = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

std::string format_number(double x) {
  // Python's repr: the shortest digits that read back to x (correctly
  // rounded, which the JSON library's own output is not always), positional
  // with at least one decimal when the exponent is from -4 to 15, else
  // d[.ddd]e±XX. JSON has no NaN or infinity: those are written as null, as
  // the library does.
  if (!std::isfinite(x)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // "-1.2345e+16", "5e-324"
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
      out += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(exponent) + 1) + "." + digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char exp_text[16];
  std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exp_text;
}

}  // namespace orv
