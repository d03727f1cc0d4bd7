#include "core/prices/steam_sales.h"

#include <algorithm>

#include "core/prices/constants.h"
#include "core/prices/plain_json.h"
#include "core/util/clock.h"
#include "core/util/strings.h"

namespace orv {

namespace {

using prices::PlainJson;

constexpr std::string_view kBlockStart = R"(\"ecurrency\":)";
constexpr std::string_view kPointsStart = R"(,\"prices\":)";
constexpr std::string_view kNameStart = R"(\"queryKey\":[\"market\",\"pricehistory\",730,\")";
constexpr std::string_view kNameEnd = R"(\"])";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the shortest text from `open` (a '[') to the first following
// ']' on the same line, one past the ']'; npos when the line ends first.
size_t bracket_end(std::string_view s, size_t open) {
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == ']') return i + 1;
    if (s[i] == '\n') return std::string_view::npos;
  }
  return std::string_view::npos;
}

// The raw name of the first query key in `window` whose end follows on the
// same line; nullopt when there is none.
std::optional<std::string_view> raw_name(std::string_view window) {
  for (size_t at = window.find(kNameStart); at != std::string_view::npos;
       at = window.find(kNameStart, at + 1)) {
    size_t from = at + kNameStart.size();
    size_t end = window.find(kNameEnd, from);
    if (end == std::string_view::npos) return std::nullopt;  // no later start can end either
    std::string_view name = window.substr(from, end - from);
    if (name.find('\n') == std::string_view::npos) return name;
  }
  return std::nullopt;
}

// Doubled backslashes halved, then read as a JSON string, so escapes such as
// \u2122 (the trade-mark sign) come back; the raw text when that fails.
std::string decode_name(std::string_view raw) {
  std::string text = "\"" + replace_all(raw, "\\\\", "\\") + "\"";
  try {
    PlainJson v = prices::parse_plain(text);
    if (v.is_string()) return v.get<std::string>();
  } catch (const std::exception&) {
  }
  return std::string(raw);
}

// The points of a block, or nullopt when they are not a JSON list of objects.
std::optional<SalesBlock> read_points(std::string_view text) {
  PlainJson list;
  try {
    list = prices::parse_plain(replace_all(text, "\\\"", "\""));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!list.is_array()) return std::nullopt;
  SalesBlock b;
  b.points.reserve(list.size());
  for (const PlainJson& p : list) {
    if (!p.is_object()) return std::nullopt;
    auto time = as_number(field(p, "time"));
    auto price = as_number(field(p, "price_median"));
    const PlainJson* bought = field(p, "purchases");
    auto purchases = bought && !bought->is_null() ? as_int(bought) : std::optional<long long>(0);
    if (!time || !price || *price < 0 || !purchases || *purchases < 0) {
      ++b.bad_points;
      continue;
    }
    b.points.push_back(SalePoint{*time, *price, *purchases});
  }
  return b;
}

}  // namespace

std::vector<SalesBlock> parse_sales_blocks(std::string_view page) {
  std::vector<SalesBlock> out;
  size_t pos = 0;
  while ((pos = page.find(kBlockStart, pos)) != std::string_view::npos) {
    size_t at = pos + kBlockStart.size();
    size_t digits = at;
    while (digits < page.size() && is_digit(page[digits])) ++digits;
    size_t open = digits + kPointsStart.size();
    if (digits == at || page.compare(digits, kPointsStart.size(), kPointsStart) != 0 || open >= page.size() ||
        page[open] != '[') {
      pos = at;
      continue;
    }
    size_t end = bracket_end(page, open);
    if (end == std::string_view::npos) {
      pos = at;
      continue;
    }
    pos = end;  // occurrences never overlap
    auto name = raw_name(page.substr(end, SALES_BLOCK_WINDOW));
    if (!name) continue;
    auto block = read_points(page.substr(open, end - open));
    if (!block) continue;
    block->name = decode_name(*name);
    // At most 18 digits, so the code always fits.
    std::string_view code = page.substr(at, std::min<size_t>(digits - at, 18));
    block->currency = std::stoll(std::string(code));
    out.push_back(std::move(*block));
  }
  return out;
}

SalesStats sales_stats(std::vector<SalePoint> points, double days, std::optional<double> now) {
  const double since = (now ? *now : clock().now()) - days * 86400.0;
  std::erase_if(points, [since](const SalePoint& p) { return p.time < since || p.purchases == 0; });
  SalesStats s;
  for (const SalePoint& p : points) s.n += p.purchases;
  if (s.n == 0) return s;
  std::sort(points.begin(), points.end(), [](const SalePoint& a, const SalePoint& b) {
    return a.price_median != b.price_median ? a.price_median < b.price_median : a.purchases < b.purchases;
  });
  s.min = points.front().price_median;
  s.max = points.back().price_median;
  const double half = static_cast<double>(s.n) / 2.0;
  double run = 0;
  for (const SalePoint& p : points) {
    run += static_cast<double>(p.purchases);
    if (run >= half) {
      s.median = p.price_median;
      break;
    }
  }
  return s;
}

}  // namespace orv
