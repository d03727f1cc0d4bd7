// A stored scan row read back into its values. The row's record is made
// from the values again and compared with the row's text: only a row that
// comes back byte for byte is typed, so a row the reader does not fully
// understand (an older form, a damaged file) is kept as it came.
#include <exception>

#include "core/calc/evaluation.h"
#include "core/data/doppler.h"
#include "core/data/rarity.h"
#include "core/data/skin_db.h"
#include "core/scanner/scan_result.h"

namespace orv {

namespace {

// Thrown where a field is missing or of another shape than the program writes.
struct NotTyped {};

const Json& at(const Json& obj, std::string_view key) {
  const Json* v = obj.is_object() ? field(obj, key) : nullptr;
  if (!v) throw NotTyped{};
  return *v;
}

double real(const Json& v) {
  if (!v.is_number_float()) throw NotTyped{};
  return v.get<double>();
}
double real(const Json& obj, std::string_view key) { return real(at(obj, key)); }

std::optional<double> real_or_null(const Json& obj, std::string_view key) {
  const Json& v = at(obj, key);
  if (v.is_null()) return std::nullopt;
  return real(v);
}

long long whole(const Json& v) {
  if (!v.is_number_integer()) throw NotTyped{};
  return v.get<long long>();
}
long long whole(const Json& obj, std::string_view key) { return whole(at(obj, key)); }

bool flag(const Json& obj, std::string_view key) {
  const Json& v = at(obj, key);
  if (!v.is_boolean()) throw NotTyped{};
  return v.get<bool>();
}

const std::string& text(const Json& v) {
  if (!v.is_string()) throw NotTyped{};
  return v.get_ref<const std::string&>();
}
const std::string& text(const Json& obj, std::string_view key) { return text(at(obj, key)); }

const Json& list(const Json& obj, std::string_view key) {
  const Json& v = at(obj, key);
  if (!v.is_array()) throw NotTyped{};
  return v;
}

std::vector<std::string> texts(const Json& obj, std::string_view key) {
  std::vector<std::string> out;
  for (const Json& v : list(obj, key)) out.push_back(text(v));
  return out;
}

int wear_of(const Json& v) {
  const std::string& code = text(v);
  for (int i = 0; i < WEAR_COUNT; ++i)
    if (WEARS[i].short_code == code) return i;
  throw NotTyped{};
}
int wear_of(const Json& obj, std::string_view key) { return wear_of(at(obj, key)); }

// The short code as the static table holds it (segments keep views of it).
std::string_view wear_code(const Json& v) { return WEARS[static_cast<size_t>(wear_of(v))].short_code; }

template <class T>
T must(std::optional<T> v) {
  if (!v) throw NotTyped{};
  return *v;
}

int rarity_of(const Json& obj, std::string_view key) {
  const std::string& word = text(obj, key);
  for (size_t i = 0; i < RARITY_RU.size(); ++i)
    if (RARITY_RU[i] == word) return static_cast<int>(i);
  throw NotTyped{};
}

const Skin* skin_named(const SkinDB& db, const Json& obj) {
  const Skin* s = db.skin_by_hash(text(obj, "name"));
  if (!s) throw NotTyped{};
  return s;
}

Segment segment_of(const Json& j) {
  Segment s;
  s.lo = real(j, "lo");
  s.hi = real(j, "hi");
  s.ev = real(j, "ev");
  s.cost = real_or_null(j, "cost");
  s.profit = real_or_null(j, "profit");
  s.p_profit = real_or_null(j, "p_profit");
  for (const Json& w : list(j, "in_wears")) s.in_wears.push_back(wear_code(w));
  for (const Json& w : list(j, "wears")) s.wears.emplace_back(wear_code(at(w, "wear")), real(w, "prob"));
  s.current = flag(j, "current");
  s.f_lo = real(j, "f_lo");
  s.f_hi = real(j, "f_hi");
  s.outside = flag(j, "outside");
  return s;
}

std::optional<FitRecord> fit_of(const Json& v) {
  if (v.is_null()) return std::nullopt;
  FitRecord f;
  f.p = real(v, "p");
  f.factor = real(v, "factor");
  f.lo = real(v, "lo");
  f.hi = real(v, "hi");
  f.count = whole(v, "count");
  f.buy_qty = whole(v, "buy_qty");
  f.has_sales = v.contains("per_day");
  if (f.has_sales) {
    f.per_day = real(v, "per_day");
    f.days = real_or_null(v, "days");
  }
  return f;
}

std::optional<BidInfo> bid_info_of(const Json& v) {
  if (v.is_null()) return std::nullopt;
  BidInfo b;
  b.bid = real(v, "bid");
  const Json& qty = at(v, "qty");
  if (!qty.is_null()) b.qty = whole(qty);
  b.live = flag(v, "live");
  b.age = real_or_null(v, "age");
  return b;
}

InputRow input_of(const SkinDB& db, const Json& j) {
  InputRow r;
  r.skin = skin_named(db, j);
  r.name = text(j, "name");
  r.skin_name = text(j, "skin");
  r.wear = wear_of(j, "wear");
  r.variant = must(parse_variant(text(j, "variant")));
  r.flt = real(j, "float");
  r.price = real(j, "price");
  r.source = must(parse_quote_source(text(j, "source")));
  r.collection = text(j, "collection");
  const Json& premium = at(j, "premium");
  if (!premium.is_null()) r.premium = InputPremium{std::nullopt, premium};
  r.fit = fit_of(at(j, "fit"));
  r.order_price = real_or_null(j, "order_price");
  r.bid_info = bid_info_of(at(j, "bid_info"));
  r.min_float_safe = real(j, "min_float_safe");
  r.max_float = real(j, "max_float");
  r.hold_min_float = real(j, "hold_min_float");
  r.hold_max_float = real(j, "hold_max_float");
  return r;
}

std::optional<SalesEntry> sales_of(const Json& v) {
  if (v.is_null()) return std::nullopt;
  SalesEntry e;
  if (v.contains("none")) {
    e.none = true;
    return e;
  }
  e.d7.n = whole(v, "n7");
  e.d7.median = real_or_null(v, "m7");
  e.d30.n = whole(v, "n30");
  e.d30.median = real_or_null(v, "m30");
  e.d30.min = real_or_null(v, "min30");
  e.d30.max = real_or_null(v, "max30");
  e.last_sale = real_or_null(v, "last_sale");
  return e;
}

OutcomeRow outcome_of(const SkinDB& db, const Json& j) {
  OutcomeRow r;
  r.skin = skin_named(db, j);
  r.name = text(j, "name");
  r.skin_name = text(j, "skin");
  r.prob = real(j, "prob");
  r.flt = real(j, "float");
  r.wear = wear_of(j, "wear");
  if (!at(j, "net").is_null()) {
    SellQuote q;
    q.net = real(j, "net");
    q.gross = real(j, "gross");
    q.volume = whole(j, "volume");
    q.source = must(parse_quote_source(text(j, "source")));
    q.detail.ask = real_or_null(j, "ask");
    q.detail.bid = real_or_null(j, "bid");
    q.detail.guess = flag(j, "guess");
    q.detail.history = flag(j, "history");
    r.quote = q;
  }
  r.thin = flag(j, "thin");
  r.sales = sales_of(at(j, "sales"));
  r.illiquid = flag(j, "illiquid");
  r.collection = text(j, "collection");
  r.value = real(j, "value");
  if (const Json* edge = field(j, "edge")) {
    for (const Json& w : list(*edge, "wears")) r.edge_wears.push_back(wear_of(w));
    r.edge_worse_value = real(*edge, "worse_value");
  }
  if (const Json* phases = field(j, "phases")) {
    const std::vector<DopplerPhase>* table = phases_of(*r.skin);
    if (!table || !phases->is_array()) throw NotTyped{};
    for (const Json& p : *phases) {
      PhaseRow row;
      const std::string& name = text(p, "phase");
      for (const DopplerPhase& d : *table)
        if (d.name == name) row.phase = &d;
      if (!row.phase) throw NotTyped{};
      row.prob = real(p, "prob");
      row.net = real_or_null(p, "net");
      row.value = real(p, "value");
      r.phases.push_back(row);
    }
  }
  return r;
}

ContractResult result_of(const SkinDB& db, const Json& j) {
  ContractResult r;
  r.rarity_in = rarity_of(j, "rarity_in");
  r.stattrak = flag(j, "stattrak");
  r.rare_out = flag(j, "rare_out");
  if (r.rarity_in >= RARE_IDX || (!r.rare_out && rarity_of(j, "rarity_out") != r.rarity_in + 1)) throw NotTyped{};
  r.buy = must(parse_source(text(j, "buy")));
  r.sell = must(parse_source(text(j, "sell")));
  r.cost = real(j, "cost");
  r.ev = real(j, "ev");
  r.profit = real(j, "profit");
  r.roi = real(j, "roi");
  r.p_profit = real(j, "p_profit");
  r.avg_norm = real(j, "avg_norm");
  r.norm_limit = real(j, "norm_limit");
  r.norm_floor = real(j, "norm_floor");
  r.safe = flag(j, "safe");
  for (const Json& s : list(j, "segments")) r.segments.push_back(segment_of(s));
  r.main_input = text(j, "main_input");
  r.mixed = flag(j, "mixed");
  r.ladder_used = flag(j, "ladder_used");
  r.market_float_used = flag(j, "market_float_used");
  r.premium_used = flag(j, "premium_used");
  r.sell_mode = text(j, "sell_mode");
  r.preliminary = flag(j, "preliminary");
  r.ladder_short = texts(j, "ladder_short");
  for (const Json& i : list(j, "inputs")) r.inputs.push_back(input_of(db, i));
  for (const Json& o : list(j, "outputs")) r.outputs.push_back(outcome_of(db, o));
  r.missing = texts(j, "missing");
  return r;
}

ScanSpecRow spec_of(const SkinDB& db, const Json& j) {
  ScanSpecRow s;
  s.skin = db.skin(text(j, "skin_id"));
  if (!s.skin) throw NotTyped{};
  s.variant = must(parse_variant(text(j, "variant")));
  s.flt = real(j, "float");
  const long long count = whole(j, "count");
  if (count < 0 || count > 1000) throw NotTyped{};
  s.count = static_cast<int>(count);
  return s;
}

VerifyMarks marks_of(const Json& j) {
  VerifyMarks m;
  if (!j.contains("verified")) return m;
  m.checked = true;
  m.pruned = j.contains("pruned");
  if (!m.pruned) m.partial = flag(j, "verified_partial");
  m.before_profit = real_or_null(j, "before_profit");
  m.before_cost = real_or_null(j, "before_cost");
  m.too_slow = j.contains("too_slow");
  return m;
}

ScanRow typed_row(const SkinDB& db, const Json& j) {
  ScanRow row;
  row.result = result_of(db, j);
  for (const Json& s : list(j, "spec")) row.spec.push_back(spec_of(db, s));
  row.marks = marks_of(j);
  if (const Json* rev = field(j, "_rev")) row.rev = whole(*rev);
  return row;
}

ScanRow untyped_row(const Json& j) {
  ScanRow row;
  row.untyped = std::make_shared<const Json>(j);
  return row;
}

}  // namespace

ScanRow read_scan_row(const SkinDB& db, const Json& row, std::string_view compact) {
  if (!row.is_object()) return untyped_row(row);
  try {
    ScanRow typed = typed_row(db, row);
    const std::string again = dump_compact(typed.to_json());
    const bool same = compact.empty() ? again == dump_compact(row) : again == compact;
    return same ? std::move(typed) : untyped_row(row);
  } catch (const NotTyped&) {
    return untyped_row(row);
  } catch (const std::exception&) {
    // A value the JSON library refuses to convert (a number out of range).
    return untyped_row(row);
  }
}

}  // namespace orv
