// CS2Cap: the live lowest Steam listing of one name, with the quota its
// rate-limit headers report.
#include <algorithm>
#include <cmath>

#include "core/net/urls.h"
#include "core/prices/key_test.h"
#include "core/prices/live_docs.h"
#include "core/prices/price_book.h"
#include "core/prices/service.h"
#include "core/prices/service_errors.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/gzip.h"
#include "core/util/log.h"
#include "core/util/strings.h"

namespace orv {

namespace {

const char* const kKeyMessage = "CS2Cap не принял ключ. Проверь его в «Настройках».";

// A header of decimal digits only, as a whole number (a sign, a point or
// letters give none).
std::optional<long long> digits(const std::optional<std::string>& v) {
  if (!v || v->empty() || v->size() > 15) return std::nullopt;
  if (!std::all_of(v->begin(), v->end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoll(*v);
}

// Retry-After in whole seconds; 60 when missing or empty.
double retry_after(const HttpHeaders& headers) {
  auto v = find_header(headers, "Retry-After");
  std::string text = v ? trim(*v) : std::string();
  if (text.empty()) return CS2CAP_DEFAULT_WAIT;
  bool sign = text[0] == '-' || text[0] == '+';
  if (text.size() > 15 || text.size() == size_t(sign) ||
      !std::all_of(text.begin() + sign, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw CS2CapError("CS2Cap попросил подождать непонятное время (" + prices::service_text(text) + ")");
  return static_cast<double>(std::stoll(text));
}

class Cs2capService final : public PriceService {
 public:
  std::string_view id() const override { return "cs2cap"; }
  std::string_view name() const override { return "CS2Cap"; }
  std::span<const ServicePacing> pacing() const override {
    static constexpr ServicePacing lanes[] = {{"live Steam prices", CS2CAP_DELAY}};
    return lanes;
  }
  std::span<const ServiceTimeout> timeouts() const override {
    static constexpr ServiceTimeout t[] = {{"live Steam price", &NetTimeouts::cs2cap}};
    return t;
  }
  Setting<std::string> SettingsValues::*key_setting() const override { return &SettingsValues::cs2cap_key; }
  // The quota counted for the old key means nothing for a new one.
  void store_key(PriceBook& book, const std::optional<std::string>& key) const override {
    book.settings->update([&](SettingsValues& v) {
      v.cs2cap_key = key ? trim(*key) : std::string();
      v.quota_remaining.erase();
      v.quota_reset.erase();
    });
    book.save_settings();
  }
  KeyTestResult test_key(PriceBook& book, bool) const override {
    return run_key_test([&] { book.fetch_steam(KEY_TEST_NAME, true); });
  }
  int key_turn() const override { return 3; }
  std::string_view key_site() const override { return "CS2CAP_SITE"; }
  std::string_view about() const override { return "— живые цены Steam по одному скину, без ограничений Steam"; }
  std::string_view key_help() const override { return "Ключ — в личном кабинете на сайте CS2Cap."; }
  void add_status(const PriceBook& book, Json& status) const override {
    status["cs2cap_quota"] = book.quota().to_json();
  }
};

}  // namespace

const PriceService& cs2cap_service() {
  static const Cs2capService service;
  return service;
}

void PriceBook::set_cs2cap_key(const std::optional<std::string>& key) { cs2cap_service().store_key(*this, key); }

QuotaInfo PriceBook::quota() const {
  return settings->read([](const SettingsValues& v) {
    QuotaInfo q;
    q.remaining = *v.quota_remaining;
    q.limit = *v.quota_limit;
    q.reset = *v.quota_reset;
    if (*v.quota_tier) q.tier = **v.quota_tier;
    q.has_key = !v.cs2cap_key->empty();
    return q;
  });
}

void PriceBook::remember_quota(const HttpHeaders& headers) {
  const std::string key = cs2cap_key();
  settings->update([&](SettingsValues& s) {
    if (auto v = digits(find_header(headers, "X-RateLimit-Remaining"))) s.quota_remaining = *v;
    if (auto v = digits(find_header(headers, "X-RateLimit-Limit"))) s.quota_limit = *v;
    if (auto v = digits(find_header(headers, "X-RateLimit-Reset"))) s.quota_reset = *v;
    if (auto v = find_header(headers, "X-RateLimit-Tier"); v && !v->empty())
      s.quota_tier = prices::service_text(prices::without_secret(*v, key));
  });
}

// One CS2Cap request with its repeats after 429 answers; runs inside the
// CS2Cap lock.
prices::PlainJson PriceBook::cs2cap_request(std::string_view h) {
  const std::string key = cs2cap_key();
  HttpRequest req;
  req.url = service_url("CS2CAP") + "/v1/prices?" +
            form_encode({{"market_hash_name", std::string(h)},
                         {"providers", "steam"},
                         {"currency", "USD"},
                         {"exclude_stale", "true"}});
  req.headers = {
      {"Authorization", "Bearer " + key}, {"User-Agent", SERVICE_USER_AGENT}, {"Accept", "application/json"}};
  req.timeout = timeouts().cs2cap;
  req.keep_origin = true;
  for (int repeat = 0;; ++repeat) {
    HttpResponse res;
    try {
      res = http_send(req);
    } catch (const TransportError& e) {
      throw CS2CapError("Нет связи с CS2Cap: " + prices::without_secret(e.what(), key));
    }
    remember_quota(res.headers);
    if (res.status >= 200 && res.status <= 299) {
      std::string body = is_gzip(res.body) ? gzip_decompress(res.body) : std::move(res.body);
      return prices::parse_keyed(body, key);
    }
    if (res.status == 401 || res.status == 403) throw KeyRefusedError<CS2CapError>(kKeyMessage);
    if (res.status != 429) throw CS2CapError("CS2Cap ответил ошибкой " + std::to_string(res.status));
    const double wait = retry_after(res.headers);
    if (wait > CS2CAP_WAIT_CEILING) throw CS2CapError("Бесплатные запросы CS2Cap на этот месяц закончились.");
    // A service that keeps asking for a pause would hold the lock forever.
    if (repeat >= CS2CAP_RATE_REPEATS)
      throw CS2CapError("CS2Cap временно ограничил запросы, попробуй через пару минут.");
    cancellable_sleep(wait);
    // A repeat is a request like any other: never closer than the spacing.
    pacer(cs2cap_service()).wait_turn_locked([](double s) { cancellable_sleep(s); });
  }
}

LiveSteamEntry PriceBook::fetch_steam(std::string_view h, bool force) {
  if (!force && selector().steam_fresh(h)) {
    auto held = steam();
    if (const LiveSteamEntry* e = find_entry(*held, h)) return *e;
  }
  if (cs2cap_key().empty()) throw CS2CapError("Не задан ключ CS2Cap. Добавь его в «Настройках».");

  return pacer(cs2cap_service()).run([](double s) { cancellable_sleep(s); },
                           [&] {
                             // The quota of every answer, error answers too, reaches the file; a
                             // failed save keeps it in memory for the next one.
                             auto save_quota = [this] {
                               try {
                                 save_settings();
                               } catch (const std::exception& e) {
                                 log_failure("CS2Cap: saving the quota", e);
                               }
                             };
                             Json doc;
                             try {
                               doc = cs2cap_request(h);
                             } catch (...) {
                               save_quota();
                               throw;
                             }
                             save_quota();

                             LiveSteamEntry e = prices::read_cs2cap(doc, clock().now());
                             put_steam(h, e);
                             save_steam();
                             return e;
                           });
}

}  // namespace orv
