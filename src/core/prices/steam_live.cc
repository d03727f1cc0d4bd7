// Steam live data: the name-id map, order histograms and the sales
// histories of listing pages, with Steam's retries, pauses and pacing.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/data/data_dir.h"
#include "core/net/urls.h"
#include "core/prices/live_docs.h"
#include "core/prices/price_book.h"
#include "core/prices/service.h"
#include "core/prices/steam_sales.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/strings.h"

namespace orv {

namespace {

using prices::PlainJson;

const char* const kNameIdsFile = "steam_nameids.json";

std::string whole_text(double x) { return std::to_string(static_cast<long long>(x)); }

// A listing page is a whole HTML document: its closing tag came.
bool page_is_whole(std::string_view page) {
  constexpr std::string_view end = "</html";
  if (page.size() < end.size()) return false;
  for (size_t i = page.size() - end.size() + 1; i-- > 0;) {
    bool same = true;
    for (size_t k = 0; k < end.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(page[i + k])) == end[k];
    if (same) return true;
  }
  return false;
}

// Steam's own market: order histograms and listing pages, each kind paced on
// its own, and the name-id map they need.
class SteamService final : public PriceService {
 public:
  static constexpr size_t kDepth = 0, kSales = 1;  // the lanes of pacing()
  std::string_view id() const override { return "steam"; }
  std::string_view name() const override { return "Steam"; }
  std::span<const ServicePacing> pacing() const override {
    static constexpr ServicePacing lanes[] = {{"order histograms", DEPTH_DELAY}, {"listing pages", SALES_DELAY}};
    return lanes;
  }
  std::span<const ServiceTimeout> timeouts() const override {
    static constexpr ServiceTimeout t[] = {{"name ids", &NetTimeouts::nameids},
                                           {"order histogram", &NetTimeouts::depth},
                                           {"listing page", &NetTimeouts::sales}};
    return t;
  }
};

}  // namespace

const PriceService& steam_service() {
  static const SteamService service;
  return service;
}

// --- wait note and cancellation ---

std::optional<std::string> PriceBook::steam_wait_note() const {
  MutexLock g(note_mu_);
  return wait_note_;
}

void PriceBook::set_wait_note(std::optional<std::string> note) {
  MutexLock g(note_mu_);
  wait_note_ = std::move(note);
}

void PriceBook::steam_check_cancel() {
  try {
    check_cancel();
  } catch (const Cancelled&) {
    set_wait_note(std::nullopt);
    throw;
  }
}

void PriceBook::steam_sleep(double seconds) {
  try {
    cancellable_sleep(seconds);
  } catch (const Cancelled&) {
    set_wait_note(std::nullopt);
    throw;
  }
}

std::string PriceBook::steam_get(const std::string& url, double timeout, const HttpHeaders& headers,
                                 std::string_view what) {
  for (int attempt = 0;; ++attempt) {
    steam_check_cancel();
    try {
      std::string body = http_get(url, timeout, headers);
      set_wait_note(std::nullopt);
      return body;
    } catch (const HttpError& e) {
      const int code = e.status();
      if (code == 429 && attempt < STEAM_ATTEMPTS - 1) {
        // The wait follows the attempt's number, not the count of 429s.
        const double wait = STEAM_RATE_WAITS[attempt];
        set_wait_note("Steam попросил подождать, продолжу через " + whole_text(wait / 60) + " мин");
        steam_sleep(wait);
        continue;
      }
      if (code >= 500 && attempt < 2) {
        steam_sleep(STEAM_ERROR_WAITS[attempt]);
        continue;
      }
      set_wait_note(std::nullopt);
      if (code == 429)
        throw SteamDepthError(
            "Steam ограничил запросы, " + std::string(what) +
            " не получены. Если включён VPN, выключи его и попробуй через несколько минут.");
      throw SteamDepthError("Steam ответил ошибкой " + std::to_string(code));
    } catch (const TransportError& e) {
      set_wait_note(std::nullopt);
      throw SteamDepthError("Нет связи со Steam (" + std::string(e.what()) + ")");
    }
  }
}

// --- name-id map ---

std::shared_ptr<const NameIdMap> PriceBook::nameids() const {
  MutexLock g(nameids_mu_);
  return nameids_;
}

std::shared_ptr<const NameIdMap> PriceBook::load_nameids() {
  if (auto held = nameids()) return held;
  // Threads that need the map at once share one load (no lock is held
  // across its download).
  return nameids_flight_.run([this] {
    if (auto held = nameids()) return held;  // a load that just ended
    auto map = read_nameids();
    MutexLock g(nameids_mu_);
    nameids_ = map;
    return map;
  });
}

std::shared_ptr<const NameIdMap> PriceBook::read_nameids() {
  const auto path = data_path(kNameIdsFile);
  const auto mtime = file_mtime(path);
  if (!mtime || clock().now() - *mtime >= NAMEIDS_MAX_AGE) {
    std::optional<PlainJson> doc;
    try {
      std::string body = http_get(service_url("NAMEIDS") + "/data/CS2/item_names.json", timeouts().nameids);
      doc = prices::parse_plain(body);
      if (!doc->is_object()) throw ParseError("the name-id map is not a JSON object");
      try {
        write_file_atomic(path, body);
      } catch (const std::exception& e) {
        // The map is good; only the next start downloads it again.
        log_failure("Steam name ids: saving " + path_utf8(path), e);
      }
    } catch (const std::exception& e) {
      log_failure("Steam name ids: download", e);
      doc.reset();
      // Without an older file the run goes on without ids: no second try.
      if (!mtime) return std::make_shared<const NameIdMap>();
    }
    if (doc) return std::make_shared<const NameIdMap>(prices::read_name_ids(*doc));
  }
  auto bytes = read_file(path);
  if (!bytes) return std::make_shared<const NameIdMap>();
  try {
    PlainJson doc = prices::parse_plain(*bytes);
    if (!doc.is_object()) throw ParseError("the name-id file is not a JSON object");
    return std::make_shared<const NameIdMap>(prices::read_name_ids(doc));
  } catch (const std::exception&) {
    // Kept for a look, out of the way of the next download.
    set_aside_damaged(path, "Steam name ids");
    throw;
  }
}

// --- order histograms ---

std::optional<DepthEntry> PriceBook::fetch_depth(std::string_view h) {
  {
    auto held = depth();
    const DepthEntry* e = find_entry(*held, h);
    if (e && clock().now() - e->ts < DEPTH_MAX_AGE && e->has_bid && e->v == 2) return *e;
  }
  auto ids = load_nameids();
  const long long* id = find_entry(*ids, h);
  if (!id) return std::nullopt;

  const auto rate = rub_per_usd();
  const double conversion = rate ? 1.0 / *rate : 1.0;
  const std::string url =
      service_url("STEAM") + "/market/itemordershistogram?country=US&language=english&currency=" +
      std::to_string(rate ? STEAM_RUB : STEAM_USD) + "&two_factor=0&item_nameid=" + std::to_string(*id);
  const double timeout = timeouts().depth;
  std::string body = pacer(steam_service(), SteamService::kDepth).run([this](double s) { steam_sleep(s); },
                                      [&] { return steam_get(url, timeout, {}, "лесенка цен"); });

  // A body that is no JSON (cut off on the way, an error page) is no ladder
  // either.
  std::optional<PlainJson> doc;
  try {
    doc = prices::parse_plain(body);
  } catch (const ParseError&) {
    throw SteamDepthError("Steam не отдал лесенку цен");
  }
  DepthEntry e = prices::read_histogram(*doc, conversion);
  const double now = clock().now();
  e.ts = now;
  put_depth(h, e);
  save_steam_cache();
  if (!e.graph.empty()) {
    LiveSteamEntry live;
    live.price = e.graph.front().first;
    live.volume = e.graph.back().second;
    live.ts = std::floor(now);
    live.bid = e.bid;
    put_steam(h, std::move(live));
  }
  return e;
}

// --- sales histories ---

SalesEntry PriceBook::fetch_sales(std::string_view h) {
  {
    auto held = sales();
    const SalesEntry* e = find_entry(*held, h);
    if (e && clock().now() - e->ts < SALES_MAX_AGE) return *e;
  }
  const std::string url = service_url("STEAM") + "/market/listings/730/" + url_encode(h, "/");
  const HttpHeaders headers = {{"Accept-Language", "en-US,en;q=0.9"}};
  const double timeout = timeouts().sales;
  std::string body = pacer(steam_service(), SteamService::kSales).run([this](double s) { steam_sleep(s); },
                                      [&] { return steam_get(url, timeout, headers, "история продаж"); });
  const std::string page = utf8_replace_invalid(body);
  body.clear();

  const double now = clock().now();
  SalesMap found;
  // What was read before a failing block is kept.
  auto publish = [&] {
    if (found.empty()) return;
    update_tables([&](PriceTables& t) {
      auto m = std::make_shared<SalesMap>(*t.sales);
      for (auto& [name, entry] : found) m->insert_or_assign(name, entry);
      t.sales = std::move(m);
    });
  };
  try {
    for (SalesBlock& b : parse_sales_blocks(page)) {
      double conversion = 1.0;
      if (b.currency == STEAM_RUB) {
        auto rate = rub_per_usd();
        if (!rate) throw SteamDepthError("Steam отдал цены в рублях, а курс доллара не загружен");
        conversion = 1.0 / *rate;
      } else if (b.currency != STEAM_USD) {
        throw SteamDepthError("Steam отдал историю в незнакомой валюте (включён VPN другой страны?)");
      }
      if (b.bad_points) throw SteamDepthError("Steam отдал историю продаж в незнакомом виде");
      SalesEntry e;
      for (SalePoint& p : b.points) {
        p.price_median *= conversion;
        if (p.purchases != 0 && (!e.last_sale || p.time > *e.last_sale)) e.last_sale = p.time;
      }
      e.d7 = sales_stats(b.points, 7, now);
      e.d30 = sales_stats(b.points, 30, now);
      e.d90 = sales_stats(std::move(b.points), 90, now);
      e.ts = now;
      found.insert_or_assign(std::move(b.name), std::move(e));
    }
  } catch (...) {
    publish();
    throw;
  }
  auto it = found.find(h);
  if (it == found.end()) {
    // "No history" only from a page that arrived whole: a page cut off on
    // the way would mark the item as unsold for hours.
    if (!page_is_whole(page)) {
      publish();
      throw SteamDepthError("Steam отдал историю продаж в незнакомом виде");
    }
    SalesEntry none;
    none.none = true;
    none.ts = now;
    it = found.emplace(std::string(h), none).first;
  }
  SalesEntry out = it->second;
  publish();
  save_steam_cache();
  return out;
}

}  // namespace orv
