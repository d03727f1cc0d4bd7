// The contract journal: the contracts the user has made, each with the end
// of the received skin's trade hold, in journal.json (newest first).
//
// An entry, fields in this order: id, created, unlock_at, notified, buy,
// sell, cost, ev, profit, rarity_in, rarity_out, rarity_out_color, spec,
// outputs, result, sold_price, status, and `note` once its hold-expiry
// notice was sent (the delivery errors joined by "; ", or null).
//
// Every operation reads the file afresh and every change writes it whole
// (indented by one blank, non-ASCII as is) through journal.json.tmp and one
// rename. The running program and a due-notice run (`orvane --notify`) both
// change the file: each read and each read-modify-write holds the journal
// lock, an in-process mutex plus the advisory file lock journal.json.lock,
// so neither loses the other's entries. A journal.json that cannot be read
// as a list reads as empty, and is set aside under a dated name with a line
// in the error log before a change writes a new list over it.
//
// Thread safety: every function may be called from any thread and from
// several processes at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace orv::journal {

inline constexpr std::string_view JOURNAL_FILE = "journal.json";
inline constexpr double HOLD_DAYS = 7;
inline constexpr double HOLD_SECONDS = HOLD_DAYS * 86400;

// The largest entry the journal keeps (a real contract with its outcomes is
// a few kilobytes), the most outcome rows, and the latest unlock time it
// takes (far beyond any trade hold; refuses milliseconds sent for seconds).
inline constexpr size_t kMaxEntryBytes = 256 * 1024;
inline constexpr size_t kMaxOutputs = 2000;
inline constexpr double kMaxUnlockTime = 1e11;

// The entry `add` stores for a contract result (with its `spec` rows), what
// the user received (null or a result record) and an unlock time (null or
// absent: 7 days after `created`; 0 too). Every field is read with its type:
// a spec row keeps name, variant, float, count, image and price (null where
// the row lacks one); an outcome keeps name, skin, wear, float and prob,
// which it must have, net (its `value`) and image. Throws RequestError with
// the user's message for anything that cannot be read so; nothing is
// stored then.
Json make_entry(const Json& contract, const Json& result, const Json* unlock_at, double created);

// What the user received, as the journal keeps it: null, or an object with
// the fields the program reads and shows (hash, skin, wear, float, image),
// each with its type; other fields are dropped. Throws RequestError.
Json result_record(const Json& result);

class Journal {
 public:
  // The journal of the data folder (its path taken at every call).
  Journal() = default;
  explicit Journal(std::filesystem::path file) : file_(std::move(file)) {}

  // The list of entries, newest first; empty when the file is missing or
  // damaged.
  Json all_entries() const;
  // At start: a file that cannot be read as a list (damaged, or nested
  // beyond what is read) is set aside now, not at the next write; returns
  // the warning for the page, nullopt when the file is fine or absent.
  std::optional<std::string> set_aside_if_damaged() const;
  // The first entry with that id.
  std::optional<Json> get(std::string_view id) const;
  // Builds the entry (make_entry, outside the lock), puts it first and
  // returns it. Scheduling its notice is the caller's next step.
  Json add(const Json& contract, const Json& result, const Json* unlock_at) const;
  // Stores those of result, unlock_at, sold_price, status, notified and note
  // that `fields` holds, each as given; any other field is ignored. A passed
  // unlock_at sets notified back to false (a changed unlock time always earns
  // a new notice). Returns the entry; none, and nothing written, when no
  // entry has that id.
  std::optional<Json> update(std::string_view id, const Json& fields) const;
  // Drops every entry with that id; the list is written back in any case.
  void remove(std::string_view id) const;
  // In file order, the entries whose notice is due: an object with a text
  // id, not notified, status "hold" and unlock_at not later than `now` (the
  // clock's time when 0).
  Json due_unnotified(double now = 0) const;

  std::filesystem::path file() const;

 private:
  std::filesystem::path file_;
};

}  // namespace orv::journal
