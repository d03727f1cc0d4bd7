// The installer's download: in blocks of BLOCK_SIZE bytes, each written to
// the target file and fed to a SHA-256 as it arrives.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orv::updater {

// base followed by file percent-encoded from its UTF-8 bytes (letters,
// digits, "_", ".", "-", "~" and "/" as they are).
std::string installer_url(const std::string& base, const std::string& file);

struct DownloadProgress {
  // The answer's Content-Length, when it has a usable one.
  std::function<void(double bytes)> on_total;
  // After each block is written and hashed.
  std::function<void(size_t bytes)> on_block;
  // True when the program is ending: the download stops with Cancelled.
  std::function<bool()> stopping;
};

// Downloads url into target (created or replaced) with the updater's
// User-Agent and time limits and returns the SHA-256 of what arrived, in
// lower-case hexadecimal. Throws on a failed request, a cut-off answer or a
// failed write; what arrived until then stays in the file.
std::string download_to(const std::string& url, const std::filesystem::path& target,
                        const DownloadProgress& progress);

}  // namespace orv::updater
