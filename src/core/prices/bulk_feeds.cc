// The three whole-catalogue price lists: download, check, store, apply.
//
// Each refresh builds its new maps completely before it touches anything,
// then writes the file and publishes the maps together; a failure at any
// step leaves the map, its time and its file as they were.
#include "core/data/data_dir.h"
#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/prices/feed_docs.h"
#include "core/prices/key_test.h"
#include "core/prices/price_book.h"
#include "core/prices/service.h"
#include "core/prices/service_errors.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/gzip.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/strings.h"

namespace orv {

namespace {

using prices::PlainJson;

const char* const kMarketFile = "market_prices.json";
const char* const kBulkFile = "steam_bulk.json";
const char* const kSkinstrackFile = "steam_skinstrack.json";

std::string month_now() { return format_local_time(orv::clock().now(), "%Y-%m"); }

std::optional<double> age_since(double t) {
  if (t == 0) return std::nullopt;
  return orv::clock().now() - t;
}

// Skinstrack: the Steam listings and bids of every skin in one list, 50
// downloads a month with a free key.
class SkinstrackService final : public PriceService {
 public:
  std::string_view id() const override { return "skinstrack"; }
  std::string_view name() const override { return "Skinstrack"; }
  std::span<const ServiceTimeout> timeouts() const override {
    static constexpr ServiceTimeout t[] = {{"list", &NetTimeouts::skinstrack}};
    return t;
  }
  Setting<std::string> SettingsValues::*key_setting() const override { return &SettingsValues::skinstrack_key; }
  // A new key must not be refused for the age of the old key's list: its
  // forced refresh then always downloads.
  KeyTestResult test_key(PriceBook& book, bool same_key) const override {
    if (!same_key) book.reset_steam_list_time();
    return run_key_test([&] { book.refresh_skinstrack(true); });
  }
  int key_turn() const override { return 0; }
  bool old_key_on_any_failure() const override { return true; }
  std::string_view key_site() const override { return "SKINSTRACK_SITE"; }
  std::string_view about() const override {
    return "— текущие лоты и заявки Steam по всем скинам, 50 скачиваний в месяц бесплатно";
  }
  std::string_view key_help() const override { return "Ключ — в личном кабинете на сайте Skinstrack."; }
  void add_status(const PriceBook& book, Json& status) const override {
    status["skinstrack_used"] = book.skinstrack_used();
  }
};

// The Steam bulk list: a day-old Steam price of every skin, without a key.
class SteamBulkService final : public PriceService {
 public:
  std::string_view id() const override { return "steam_bulk"; }
  std::string_view name() const override { return "Steam bulk list"; }
};

}  // namespace

const PriceService& skinstrack_service() {
  static const SkinstrackService service;
  return service;
}

const PriceService& steam_bulk_service() {
  static const SteamBulkService service;
  return service;
}

void PriceBook::apply_market(const PlainJson& doc) {
  auto list = prices::read_market_list(doc, orv::clock().now());
  auto items = std::make_shared<const MarketMap>(std::move(list.items));
  update_tables([&](PriceTables& t) {
    t.market = items;
    t.market_time = list.time;
  });
}

void PriceBook::apply_steam_bulk(const PlainJson& doc) {
  auto map = std::make_shared<const BulkMap>(prices::read_steam_bulk(doc));
  update_tables([&](PriceTables& t) { t.steam_bulk = map; });
}

void PriceBook::apply_skinstrack(const PlainJson& doc) {
  auto list = prices::read_skinstrack(doc);
  auto listings = std::make_shared<const ListingMap>(std::move(list.listings));
  auto bids = std::make_shared<const BidMap>(std::move(list.bids));
  update_tables([&](PriceTables& t) {
    t.steam_list = listings;
    t.steam_bids = bids;
  });
}

void PriceBook::refresh_market() {
  market_flight_.run([this] {
    refresh_market_now();
    return true;
  });
}

void PriceBook::refresh_market_now() {
  std::string body = http_get(service_url("MARKET") + "/api/v2/prices/USD.json", MARKET_LIST_TIMEOUT);
  PlainJson doc = prices::parse_plain(body);
  if (!truthy(field(doc, "success"))) throw AppError("Market.CSGO вернул ошибку");
  auto list = prices::read_market_list(doc, orv::clock().now());
  prices::check_list_size("Market.CSGO", list.items.size(), market()->size());
  prices::check_market_list_floor(list.items.size(), catalogue_names_.load(std::memory_order_relaxed));
  auto items = std::make_shared<const MarketMap>(std::move(list.items));
  MutexLock g(market_file_mu_);
  write_file_atomic(data_path(kMarketFile), body);
  update_tables([&](PriceTables& t) {
    t.market = items;
    t.market_time = list.time;
  });
}

void PriceBook::refresh_steam_bulk() {
  bulk_flight_.run([this] {
    refresh_steam_bulk_now();
    return true;
  });
}

void PriceBook::refresh_steam_bulk_now() {
  std::string body = http_get(service_url("STEAM_BULK") + "/latest/steam.json", STEAM_BULK_TIMEOUT);
  PlainJson doc = prices::parse_plain(body);
  auto fresh = prices::read_steam_bulk(doc);
  prices::check_list_size("Оценка цен Steam", fresh.size(), steam_bulk()->size());
  auto map = std::make_shared<const BulkMap>(std::move(fresh));
  MutexLock g(bulk_file_mu_);
  write_file_atomic(data_path(kBulkFile), body);
  double now = orv::clock().now();
  update_tables([&](PriceTables& t) {
    t.steam_bulk = map;
    t.steam_bulk_time = now;
  });
}

long long PriceBook::skinstrack_used() const {
  const std::string month = month_now();
  return settings->read([&](const SettingsValues& v) { return as_int(field(*v.skinstrack_usage, month)).value_or(0); });
}

void PriceBook::count_skinstrack_download() {
  std::string month = month_now();
  settings->update([&](SettingsValues& v) {
    long long before = as_int(field(*v.skinstrack_usage, month)).value_or(0);
    // Only the current month is kept.
    v.skinstrack_usage = Json::object({{month, before + 1}});
  });
  try {
    save_settings();
  } catch (const std::exception& e) {
    // The download has been paid for; the count stays in memory and is
    // written with the next save.
    log_failure("Skinstrack: saving the month's count", e);
  }
}

bool PriceBook::refresh_skinstrack(bool force) {
  return skinstrack_flight_.run([this, force] { return refresh_skinstrack_now(force); });
}

bool PriceBook::refresh_skinstrack_now(bool force) {
  std::string key = skinstrack_key();
  if (key.empty()) return false;
  if (auto age = steam_list_age(); age && *age < (force ? SKINSTRACK_MIN_AGE : SKINSTRACK_AUTO_AGE))
    return false;
  if (skinstrack_used() >= SKINSTRACK_MONTHLY)
    throw AppError("Бесплатные запросы Skinstrack на этот месяц закончились");

  HttpRequest req;
  req.url = service_url("SKINSTRACK") + "/v2/free/items";
  req.headers = {{"x-api-key", key}, {"User-Agent", SERVICE_USER_AGENT}, {"Accept", "application/json"}};
  req.timeout = timeouts().skinstrack;
  req.keep_origin = true;
  HttpResponse res;
  try {
    res = http_send(req);
  } catch (const TransportError& e) {
    throw AppError(std::string("Нет связи со Skinstrack: ") + e.what());
  }
  if (res.status == 401 || res.status == 403)
    throw KeyRefusedError<AppError>("Skinstrack не принял ключ. Проверь его в «Настройках».");
  if (res.status == 429) throw AppError("Skinstrack: лимит запросов исчерпан");
  if (res.status < 200 || res.status > 299)
    throw AppError("Skinstrack ответил ошибкой " + std::to_string(res.status));

  // Every answer counts against the month, whatever follows.
  count_skinstrack_download();
  std::string body = is_gzip(res.body) ? gzip_decompress(res.body) : std::move(res.body);
  auto list = prices::read_skinstrack(prices::parse_keyed(body, key));
  prices::check_list_size("Skinstrack", list.listings.size(), steam_list()->size());
  auto listings = std::make_shared<const ListingMap>(std::move(list.listings));
  auto bids = std::make_shared<const BidMap>(std::move(list.bids));
  MutexLock g(skinstrack_file_mu_);
  write_file_atomic(data_path(kSkinstrackFile), body);
  double now = orv::clock().now();
  update_tables([&](PriceTables& t) {
    t.steam_list = listings;
    t.steam_bids = bids;
    t.steam_list_time = now;
  });
  return true;
}

std::optional<double> PriceBook::market_age() const { return age_since(static_cast<double>(market_time())); }
std::optional<double> PriceBook::steam_bulk_age() const { return age_since(steam_bulk_time()); }
std::optional<double> PriceBook::steam_list_age() const { return age_since(steam_list_time()); }

void PriceBook::reset_steam_list_time() {
  update_tables([](PriceTables& t) { t.steam_list_time = 0; });
}

void PriceBook::set_skinstrack_key(const std::optional<std::string>& key) {
  skinstrack_service().store_key(*this, key);
}

}  // namespace orv
