// gzip streams (RFC 1952) through zlib.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace orv {

// True when the bytes start with the gzip magic 0x1F 0x8B.
bool is_gzip(std::string_view bytes);

// Compresses into one gzip member at the given level (1 fastest, 9 smallest).
std::string gzip_compress(std::string_view bytes, int level);

// Decompresses a gzip stream (several members are joined). Throws AppError on
// damaged input, and when the output would pass max_out bytes.
std::string gzip_decompress(std::string_view bytes, size_t max_out = size_t(1) << 31);

// One gzip member made from text passed on in pieces, so a large body is
// compressed without being held whole.
class GzipWriter {
 public:
  explicit GzipWriter(int level);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  void add(std::string_view bytes);
  // The whole member; the writer takes no more pieces afterwards.
  std::string finish();

 private:
  void run(std::string_view bytes, int flush);
  std::unique_ptr<z_stream_s> zs_;
  std::string out_;
};

// Raw deflate (no header) at level 1 and back, for many small texts held
// compressed in memory: each call reuses its thread's compressor.
std::string deflate_raw(std::string_view bytes);
// `size` is the length of the text deflate_raw was given. Throws AppError on
// damaged input.
std::string inflate_raw(std::string_view packed, size_t size);

}  // namespace orv
