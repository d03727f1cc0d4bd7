#include "core/prices/price_book.h"

#include <pthread.h>

#include <utility>

#include "core/prices/service_registry.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/mutex.h"

namespace orv {

namespace {

std::atomic<uint64_t> next_book_id{1};

// The snapshot a thread last read, tagged with its book and version. Book
// ids are never reused, so a stale entry of a destroyed book is never
// mistaken for a live one.
struct ThreadSnapshot {
  uint64_t book = 0;
  uint64_t version = 0;
  std::shared_ptr<const PriceTables> tables;
};

// Held through a thread key whose destructor runs as the thread ends, not a
// thread_local object: with MinGW-w64 (the Windows build) the destructors of
// thread_local objects run after the thread has been joined, racing the
// release of the thread's storage, and corrupt the heap.
ThreadSnapshot& tls_snapshot() {
  static pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, [](void* p) { delete static_cast<ThreadSnapshot*>(p); });
    return k;
  }();
  auto* s = static_cast<ThreadSnapshot*>(pthread_getspecific(key));
  if (s == nullptr) {
    s = new ThreadSnapshot;
    pthread_setspecific(key, s);
  }
  return *s;
}

}  // namespace

PriceBook::PriceBook(std::shared_ptr<Settings> s)
    : settings(s ? std::move(s) : std::make_shared<Settings>()),
      id_(next_book_id.fetch_add(1)),
      tables_(std::make_shared<const PriceTables>()) {
  for (const PriceService* service : price_services()) {
    std::span<const ServicePacing> lanes = service->pacing();
    for (size_t i = 0; i < lanes.size(); ++i)
      pacers_.push_back({service, i, std::make_unique<Pacer>(lanes[i].spacing)});
  }
  load_cache();
}

Pacer& PriceBook::pacer(const PriceService& service, size_t lane) {
  for (PacedLane& p : pacers_)
    if (p.service == &service && p.lane == lane) return *p.pacer;
  // A service outside the registry, or a lane it does not name.
  throw AppError("no pacing for " + std::string(service.id()));
}

const PriceTables& PriceBook::current() const {
  ThreadSnapshot& s = tls_snapshot();
  uint64_t v = version_.load(std::memory_order_acquire);
  if (s.book != id_ || s.version != v) {
    // Publication stores the snapshot before it bumps the version, so the
    // snapshot read here is at least as new as v.
    s.tables = tables();
    s.book = id_;
    s.version = v;
  }
  return *s.tables;
}

void PriceBook::update_tables(const std::function<void(PriceTables&)>& f) {
  MutexLock g(write_mu_);
  // Only writers change tables_, and they hold write_mu_: the snapshot
  // copied here stays the newest until this writer publishes.
  std::shared_ptr<const PriceTables> current;
  {
    MutexLock t(tables_mu_);
    current = tables_;
  }
  auto next = std::make_shared<PriceTables>(*current);
  f(*next);
  std::shared_ptr<const PriceTables> old;
  {
    MutexLock t(tables_mu_);
    old = std::exchange(tables_, std::move(next));
  }
  version_.fetch_add(1, std::memory_order_release);
  // The old snapshot is released here, outside the readers' lock.
}

namespace {

template <class Map, class V>
std::shared_ptr<const Map> with_entry(const Map& old, std::string_view h, V&& e) {
  auto m = std::make_shared<Map>(old);
  m->insert_or_assign(std::string(h), std::forward<V>(e));
  return m;
}

}  // namespace

void PriceBook::put_steam(std::string_view h, LiveSteamEntry e) {
  update_tables([&](PriceTables& t) { t.steam = with_entry(*t.steam, h, std::move(e)); });
}

void PriceBook::put_depth(std::string_view h, DepthEntry e) {
  update_tables([&](PriceTables& t) { t.depth = with_entry(*t.depth, h, std::move(e)); });
}

void PriceBook::put_sales(std::string_view h, SalesEntry e) {
  update_tables([&](PriceTables& t) { t.sales = with_entry(*t.sales, h, std::move(e)); });
}

NetTimeouts PriceBook::timeouts() const {
  MutexLock g(timeouts_mu_);
  return timeouts_;
}

void PriceBook::set_timeouts(const NetTimeouts& t) {
  MutexLock g(timeouts_mu_);
  timeouts_ = t;
}

Fees PriceBook::fees() const {
  return Fees{fee_market_.load(std::memory_order_relaxed), fee_steam_.load(std::memory_order_relaxed)};
}

void PriceBook::set_fees(const Fees& f) {
  fee_market_.store(f.market, std::memory_order_relaxed);
  fee_steam_.store(f.steam, std::memory_order_relaxed);
}

std::optional<double> PriceBook::rub_per_usd() const {
  double r = rub_per_usd_.load(std::memory_order_relaxed);
  if (r > 0) return r;
  return std::nullopt;
}

void PriceBook::set_rub_per_usd(std::optional<double> rate) {
  rub_per_usd_.store(rate && *rate > 0 ? *rate : 0.0, std::memory_order_relaxed);
}

void PriceBook::sync_rub_per_usd(const std::function<double()>& rate) {
  MutexLock g(rate_sync_mu_);
  double r = rate();
  set_rub_per_usd(r != 0 ? std::optional<double>(r) : std::nullopt);
}

SellMode PriceBook::sell_mode() const {
  // Read in place under the settings lock: no copy of the value. Prices
  // follow the stored word itself: "hist_opt" is a mode of its own, and an
  // unknown word prices as `other`.
  return settings->read([](const SettingsValues& v) {
    if (!v.sell_mode.stored()) return SellMode::history;
    if (const auto& held = v.sell_mode.verbatim())
      return held->is_string() ? sell_mode_from_setting(held->get_ref<const std::string&>()) : SellMode::history;
    return sell_mode_from_setting(*v.sell_mode);
  });
}

PriceTerms PriceBook::terms_without_mode() const {
  PriceTerms t;
  t.fees = fees();
  t.cap_outliers = cap_outliers();
  t.rub_per_usd = rub_per_usd_.load(std::memory_order_relaxed);
  return t;
}

PriceTerms PriceBook::terms() const {
  PriceTerms t = terms_without_mode();
  t.mode = sell_mode();
  return t;
}

PriceView PriceBook::view(std::optional<double> now) const {
  return PriceView(tables(), terms(), now ? *now : orv::clock().now());
}

}  // namespace orv
