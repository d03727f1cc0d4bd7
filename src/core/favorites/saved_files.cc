/*
 * Loads JSON files and stores values as JSON; the reader detects gzip from the bytes, so callers
 * need not say how a file was written.
 */
#include "core/favorites/saved_files.h"

#include "core/util/fs.h"
#include "core/util/gzip.h"
#include "core/util/strings.h"

namespace orv {

std::optional<Json> read_saved_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  std::string text;
  if (is_gzip(*bytes)) {
    try {
      text = gzip_decompress(*bytes);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  } else {
    text = std::move(*bytes);
  }
  // Stripping a byte-order mark shortens the text, so unequal sizes mean there was one.
  if (!valid_utf8(text) || strip_bom(text).size() != text.size()) return std::nullopt;
  return try_parse_json(text);
}

void write_saved_file(const std::filesystem::path& path, const Json& value, bool compressed) {
  std::string text = dump_spaced(value);
  if (compressed) text = gzip_compress(text, 3);
  write_file_atomic(path, text);
}

}  // namespace orv
