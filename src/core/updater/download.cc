/*
 * Streams an HTTP answer to disk and hashes it on the way, so the file need not be read again for
 * its digest. Network pieces collect in one block buffer; each full block, and the shorter rest at
 * the end, goes to the file, then the hash, then the progress callback. Failures and cancellation
 * leave as exceptions, so a returned digest means that the file was written and closed without
 * error.
 */
#include "core/updater/download.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/net/http_stream.h"
#include "core/updater/crypto.h"
#include "core/updater/updater.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/json.h"
#include "core/util/strings.h"

namespace orv::updater {

std::string installer_url(const std::string& base, const std::string& file) {
  return base + url_encode(file, "/");
}

std::string download_to(const std::string& url, const std::filesystem::path& target,
                        const DownloadProgress& progress) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw AppError("Не получилось создать файл " + path_utf8(target) + ": " + std::strerror(errno));
  Sha256 sha;
  std::string block;
  block.reserve(BLOCK_SIZE);
  auto put_block = [&](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
      throw AppError("Не получилось записать файл " + path_utf8(target) + ": " + std::strerror(errno));
    sha.update(bytes);
    if (progress.on_block) progress.on_block(bytes.size());
  };

  StreamRequest req;
  req.url = url;
  req.headers = {{"User-Agent", user_agent()}};
  req.connect_timeout = DOWNLOAD_TIMEOUT;
  req.read_timeout = DOWNLOAD_TIMEOUT;
  http_stream(
      req,
      [&](const HttpResponse& head) {
        // A length that is missing, not numeric, negative or infinite is not reported, and the
        // download goes on without a total.
        auto length = find_header(head.headers, "Content-Length");
        std::optional<double> n = length ? numeric_text(*length) : std::nullopt;
        if (n && std::isfinite(*n) && *n >= 0 && progress.on_total) progress.on_total(std::floor(*n));
      },
      [&](std::string_view piece) {
        // Asked once per arriving piece, before any of it is stored.
        if (progress.stopping && progress.stopping()) throw Cancelled("Программа закрывается");
        // Pieces arrive in whatever size the connection gives; the file
        // and the digest take them in whole blocks.
        while (!piece.empty()) {
          // The block is never full here, so take is at least 1 and the loop ends. With 10 bytes
          // of room and a piece of 25, the first pass takes 10 and flushes, and the other 15 start
          // the next block.
          size_t take = std::min(piece.size(), BLOCK_SIZE - block.size());
          block.append(piece.substr(0, take));
          piece.remove_prefix(take);
          if (block.size() == BLOCK_SIZE) {
            put_block(block);
            block.clear();
          }
        }
      });
  if (!block.empty()) put_block(block);
  // Closing flushes what the stream still buffers, so a write error may show only now; the check
  // has to come after it.
  out.close();
  if (!out) throw AppError("Не получилось записать файл " + path_utf8(target) + ": " + std::strerror(errno));
  return sha.hex_digest();
}

}  // namespace orv::updater
