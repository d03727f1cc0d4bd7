// Reading and writing the saved JSON files of this unit.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/util/json.h"

namespace orv {

// The file as JSON: gzip decompressed when it starts with the gzip magic,
// UTF-8 (no byte-order mark), parsed. nullopt on any failure.
std::optional<Json> read_saved_file(const std::filesystem::path& path);

// One line of JSON (", " and ": ", non-ASCII as is), gzip level 3 when asked,
// written through "<name>.tmp" and one rename. Throws on failure; the
// previous file then stays whole.
void write_saved_file(const std::filesystem::path& path, const Json& value, bool compressed);

}  // namespace orv
