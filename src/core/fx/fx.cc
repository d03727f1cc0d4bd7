#include "core/fx/fx.h"

#include <algorithm>
#include <cmath>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/strings.h"

namespace orv {

namespace {

const char* const kFxFile = "fx.json";

// Roubles per dollar the program believes: the band the manual rate keeps
// too. A rate outside it (a sign error, a wrong nominal, a shifted decimal
// point) would put every rouble amount off by orders of magnitude.
bool plausible_rate(double rate) { return std::isfinite(rate) && rate > 10 && rate < 1000; }

// The first n characters (not bytes) of a text.
std::string first_chars(const std::string& s, size_t n) {
  std::u32string u = utf8_to_u32(s);
  if (u.size() > n) u.resize(n);
  return u32_to_utf8(u);
}

}  // namespace

CbrRate read_cbr_rate(const Json& doc) {
  const Json* usd = field(doc, "Valute");
  usd = usd ? field(*usd, "USD") : nullptr;
  auto value = usd ? as_number(field(*usd, "Value")) : std::nullopt;
  // A rate that is no positive number would stand for "no rate" and throw
  // away a good cached one.
  if (!value || !(*value > 0)) throw AppError("в ответе ЦБ нет курса доллара");
  auto nominal = as_number(field(*usd, "Nominal"));
  double rate = *value / (nominal && *nominal != 0 ? *nominal : 1.0);
  if (!plausible_rate(rate)) throw AppError("ЦБ прислал неправдоподобный курс доллара: " + format_number(rate));
  return {rate, first_chars(as_text(field(doc, "Date")).value_or(""), 10)};
}

FX::FX(std::shared_ptr<Settings> s) : settings(s ? std::move(s) : std::make_shared<Settings>()) {
  auto bytes = read_file(data_path(kFxFile));
  if (!bytes) return;
  auto doc = try_parse_json(*bytes);
  if (!doc) return;
  // All three or nothing.
  auto rate = as_number(field(*doc, "rate"));
  auto date = as_text(field(*doc, "date"));
  auto time = as_number(field(*doc, "time"));
  if (!rate || !date || !time || !plausible_rate(*rate)) return;
  // A time in the future (a clock set wrong, a hand-edited file) would keep
  // the cache fresh for ever: it counts as now.
  set_daily(std::make_shared<const Daily>(Daily{*rate, *date, std::min(*time, orv::clock().now())}));
}

void FX::refresh(bool force) {
  flight_.run([this, force] {
    refresh_now(force);
    return true;
  });
}

void FX::refresh_now(bool force) {
  if (!force) {
    auto d = daily();
    if (d && d->rate != 0 && orv::clock().now() - d->time < FX_MAX_AGE) return;
  }
  std::string body = http_get(service_url("CBR") + "/daily_json.js", FX_TIMEOUT);
  CbrRate got = read_cbr_rate(parse_json(body));
  Daily next{got.rate, got.date, orv::clock().now()};
  set_daily(std::make_shared<const Daily>(next));

  Json file = Json::object();
  file["rate"] = next.rate;
  file["date"] = next.date;
  file["time"] = next.time;
  try {
    // Written whole or not at all: a torn cache would leave the next start
    // without a rate while the rate service is down.
    write_file_atomic(data_path(kFxFile), dump_spaced(file));
  } catch (const std::exception& e) {
    // The rate is known; only the cache for the next start is missing.
    log_failure("saving fx.json", e);
  }
}

std::shared_ptr<const FX::Daily> FX::daily() const {
  MutexLock g(mu_);
  return daily_;
}

void FX::set_daily(std::shared_ptr<const Daily> d) {
  MutexLock g(mu_);
  daily_ = std::move(d);
}

std::string FX::currency() const { return settings->currency(current_lang()); }

std::optional<double> FX::manual() const { return settings->fx_manual(); }

double FX::rate() const {
  if (auto m = manual()) return *m;
  if (auto c = cbr(); c && *c != 0) return *c;
  return 0.0;
}

std::optional<double> FX::cbr() const {
  auto d = daily();
  if (!d) return std::nullopt;
  return d->rate;
}

std::optional<std::string> FX::cbr_date() const {
  auto d = daily();
  if (!d) return std::nullopt;
  return d->date;
}

double FX::cbr_time() const {
  auto d = daily();
  return d ? d->time : 0.0;
}

Json FX::info() const {
  auto d = daily();
  auto m = manual();
  Json j = Json::object();
  j["currency"] = currency();
  j["rate"] = rate();
  j["cbr"] = d ? Json(d->rate) : Json();
  j["cbr_date"] = d ? Json(d->date) : Json();
  j["manual"] = m ? Json(*m) : Json();
  return j;
}

}  // namespace orv
