// gzip streams (RFC 1952) through zlib.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// True when the bytes start with the gzip magic 0x1F 0x8B.
bool is_gzip(std::string_view bytes);

// Compresses into one gzip member at the given level (1 fastest, 9 smallest).
std::string gzip_compress(std::string_view bytes, int level);

// Decompresses a gzip stream (several members are joined). Throws AppError on
// damaged input, and when the output would pass max_out bytes.
std::string gzip_decompress(std::string_view bytes, size_t max_out = size_t(1) << 31);

}  // namespace orv
