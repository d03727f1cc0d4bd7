// The journal as stored (journal.json read back, its due entries and their
// notice texts) and an entry made from what the page sends.
#include <filesystem>
#include <unistd.h>

#include "core/journal/journal.h"
#include "core/notify/notices.h"
#include "core/util/fs.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("orvane-fuzz-journal-" + std::to_string(::getpid()) + ".json");
  orv::write_file_atomic(file, input);
  orv::journal::Journal j(file);
  orv::Settings settings;
  for (const orv::Json& e : j.due_unnotified(1.9e9)) (void)orv::notify::entry_message(e, settings, 90.0);
  (void)j.all_entries();
  auto doc = orv::try_parse_json(input);
  if (!doc || !doc->is_object()) return;
  const orv::Json* contract = orv::field(*doc, "contract");
  const orv::Json* result = orv::field(*doc, "result");
  if (contract) (void)orv::journal::make_entry(*contract, result ? *result : orv::Json(), orv::field(*doc, "unlock_at"), 1.7e9);
}
