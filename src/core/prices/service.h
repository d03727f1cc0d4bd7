// One outside price service (a market, a price list, Steam): what the rest
// of the program needs to know of it, behind one interface.
//
// A service says who it is (its word and name), how its requests are paced
// and which time-outs they use, and, when it takes a key, the settings field
// of the key, how a new key is stored and tested, what the settings page
// shows beside the key's field, and what the status adds of it. Its requests
// themselves stay in its own file, beside its implementation of this
// interface.
//
// The services are listed once, in the registry (service_registry.h). The
// settings route's key tests, the status's key flags and key rows, the
// problem report's key flags and redaction, the open route's key sites and
// the price book's pacers are all made from that list.
//
// Thread safety: a service object holds no state; every member may be called
// from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/data/settings.h"
#include "core/prices/constants.h"
#include "core/prices/key_test.h"
#include "core/util/json.h"

namespace orv {

class PriceBook;

// One kind of request of a service that is spaced: the least time between
// the starts of two such requests. Each gets its own Pacer in every price
// book (PriceBook::pacer).
struct ServicePacing {
  std::string_view what;  // "order histograms"
  double spacing;         // seconds
};

// One network time-out of a service: the member of NetTimeouts that holds it.
struct ServiceTimeout {
  std::string_view what;
  double NetTimeouts::*seconds;
};

class PriceService {
 public:
  virtual ~PriceService() = default;

  // The service's word: the key of its flag in the status and the report,
  // the page's element ids, the open route's `key_site`.
  virtual std::string_view id() const = 0;
  // Its name as the trader reads it ("CS2Cap").
  virtual std::string_view name() const = 0;
  // Its spaced kinds of request; empty when it is not paced.
  virtual std::span<const ServicePacing> pacing() const { return {}; }
  // Its time-outs; the bulk lists with a fixed time-out name none.
  virtual std::span<const ServiceTimeout> timeouts() const { return {}; }

  // --- the key (a service without one keeps these defaults) ---

  // The settings member that holds its key; nullptr when it takes none.
  virtual Setting<std::string> SettingsValues::*key_setting() const { return nullptr; }
  bool keyed() const { return key_setting() != nullptr; }
  // The name of that settings field (its JSON name); empty when none.
  std::string_view key_field() const { return settings_key_of(key_setting()); }
  // The trimmed key held in the settings; "" when none (or keyless).
  std::string key(const Settings& settings) const;
  // Stores the trimmed key (none as empty) and saves the settings.
  // Services whose new key makes held data stale drop it here as well.
  virtual void store_key(PriceBook& book, const std::optional<std::string>& key) const;
  // One real request with the key the book holds. `same_key`: that key is
  // the one held before it was entered, so an answer held for the test's
  // request may stand for it.
  virtual KeyTestResult test_key(PriceBook& book, bool same_key) const;
  // When the settings route tests a key sent to it: turn 0 before the plain
  // settings are stored, the others after them in rising turn.
  virtual int key_turn() const { return 1; }
  // Whether a test that got no answer brings the old key back too (not only
  // a refusal).
  virtual bool old_key_on_any_failure() const { return false; }

  // --- what the page shows beside the key's field (Russian texts) ---

  // The site setting (urls.h) of the web site where the key is made.
  virtual std::string_view key_site() const { return {}; }
  // What the key gives, after the name ("— живые цены …").
  virtual std::string_view about() const { return {}; }
  // Where on that site the key is ("Ключ — в личном кабинете …").
  virtual std::string_view key_help() const { return {}; }

  // The status fields of the service beyond its key flag, added in the
  // order of the registry after the flags.
  virtual void add_status(const PriceBook&, Json&) const {}
};

}  // namespace orv
