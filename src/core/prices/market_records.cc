#include "core/prices/market_records.h"

#include <cstdio>

#include "core/util/strings.h"

namespace orv {

namespace {

Json opt(const std::optional<double>& x) { return x ? Json(*x) : Json(); }
Json opt(const std::optional<long long>& x) { return x ? Json(*x) : Json(); }

std::string bound_text(std::optional<double> x) {
  if (!x) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", *x);
  return buf;
}

}  // namespace

Json FloatListings::to_json() const {
  Json f = Json::array();
  for (const auto& x : floats) f.push_back(opt(x));
  Json j = Json::object();
  j["prices"] = prices;
  j["floats"] = std::move(f);
  j["ts"] = ts;
  return j;
}

Json FloatPremium::to_json() const {
  Json j = Json::object();
  j["lo"] = lo;
  j["hi"] = hi;
  j["need_count"] = need_count;
  j["any_count"] = any_count;
  j["need_avg"] = opt(need_avg);
  j["any_avg"] = opt(any_avg);
  j["factor"] = opt(factor);
  if (need_min) j["need_min"] = *need_min;
  return j;
}

Json QuotaInfo::to_json() const {
  Json j = Json::object();
  j["remaining"] = opt(remaining);
  j["limit"] = opt(limit);
  j["reset"] = opt(reset);
  j["tier"] = tier ? Json(*tier) : Json();
  j["has_key"] = has_key;
  return j;
}

std::string form_encode(const QueryParams& params) {
  std::string out;
  auto part = [](std::string_view s) {
    std::string enc;
    size_t from = 0;
    // Blanks become "+", everything else as percent-encoding does it.
    for (size_t sp; (sp = s.find(' ', from)) != std::string_view::npos; from = sp + 1)
      enc += url_encode(s.substr(from, sp - from)) + "+";
    return enc + url_encode(s.substr(from));
  };
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += part(k);
    out += '=';
    out += part(v);
  }
  return out;
}

std::string csfloat_cache_key(std::string_view h, std::optional<double> lo, std::optional<double> hi,
                              long long n) {
  // Rounding to 4 decimals is what printing with 4 decimals does; the text
  // of the rounded value is the key.
  return std::string(h) + '\x1f' + bound_text(lo) + '\x1f' + bound_text(hi) + '\x1f' + std::to_string(n);
}

}  // namespace orv
