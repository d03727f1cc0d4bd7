#include "core/util/gzip.h"

#include <zlib.h>

#include "core/util/errors.h"

namespace orv {

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::string gzip_compress(std::string_view bytes, int level) {
  z_stream zs{};
  // 15 window bits + 16 selects the gzip wrapper.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw AppError("gzip: deflateInit2 failed");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw AppError("gzip: deflate failed");
  out.resize(produced);
  return out;
}

std::string gzip_decompress(std::string_view bytes, size_t max_out) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) throw AppError("gzip: inflateInit2 failed");
  std::string out;
  char buf[1 << 16];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw AppError("gzip: damaged stream");
    }
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > max_out) {
      inflateEnd(&zs);
      throw AppError("gzip: stream too large");
    }
    if (rc == Z_STREAM_END) {
      // Another member may follow (concatenated gzip files).
      if (zs.avail_in > 0 && is_gzip(std::string_view(reinterpret_cast<const char*>(zs.next_in), zs.avail_in))) {
        inflateReset(&zs);
        continue;
      }
      break;
    }
    if (zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw AppError("gzip: truncated stream");
    }
  }
  inflateEnd(&zs);
  return out;
}

GzipWriter::GzipWriter(int level) : zs_(std::make_unique<z_stream_s>()) {
  *zs_ = z_stream_s{};
  if (deflateInit2(zs_.get(), level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    zs_.reset();
    throw AppError("gzip: deflateInit2 failed");
  }
}

GzipWriter::~GzipWriter() {
  if (zs_) deflateEnd(zs_.get());
}

void GzipWriter::run(std::string_view bytes, int flush) {
  if (!zs_) throw AppError("gzip: writer already finished");
  zs_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs_->avail_in = static_cast<uInt>(bytes.size());
  char buf[1 << 15];
  for (;;) {
    zs_->next_out = reinterpret_cast<Bytef*>(buf);
    zs_->avail_out = sizeof buf;
    int rc = deflate(zs_.get(), flush);
    if (rc == Z_STREAM_ERROR) throw AppError("gzip: deflate failed");
    out_.append(buf, sizeof buf - zs_->avail_out);
    if (flush == Z_FINISH ? rc == Z_STREAM_END : zs_->avail_in == 0 && zs_->avail_out != 0) break;
  }
}

void GzipWriter::add(std::string_view bytes) {
  // zlib counts input in 32 bits.
  while (bytes.size() > (1u << 30)) {
    run(bytes.substr(0, 1u << 30), Z_NO_FLUSH);
    bytes.remove_prefix(1u << 30);
  }
  run(bytes, Z_NO_FLUSH);
}

std::string GzipWriter::finish() {
  run({}, Z_FINISH);
  deflateEnd(zs_.get());
  zs_.reset();
  return std::move(out_);
}

namespace {

// One compressor and one decompressor per thread, reset between texts.
struct RawStreams {
  z_stream def{};
  z_stream inf{};
  bool def_ok = false, inf_ok = false;
  ~RawStreams() {
    if (def_ok) deflateEnd(&def);
    if (inf_ok) inflateEnd(&inf);
  }
};

RawStreams& raw_streams() {
  thread_local RawStreams s;
  return s;
}

}  // namespace

std::string deflate_raw(std::string_view bytes) {
  RawStreams& s = raw_streams();
  if (!s.def_ok) {
    if (deflateInit2(&s.def, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw AppError("deflate: init failed");
    s.def_ok = true;
  } else {
    deflateReset(&s.def);
  }
  std::string out;
  out.resize(deflateBound(&s.def, static_cast<uLong>(bytes.size())));
  s.def.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.def.avail_in = static_cast<uInt>(bytes.size());
  s.def.next_out = reinterpret_cast<Bytef*>(out.data());
  s.def.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s.def, Z_FINISH) != Z_STREAM_END) throw AppError("deflate: failed");
  out.resize(out.size() - s.def.avail_out);
  out.shrink_to_fit();
  return out;
}

std::string inflate_raw(std::string_view packed, size_t size) {
  if (size == 0) return {};
  RawStreams& s = raw_streams();
  if (!s.inf_ok) {
    if (inflateInit2(&s.inf, -15) != Z_OK) throw AppError("inflate: init failed");
    s.inf_ok = true;
  } else {
    inflateReset(&s.inf);
  }
  std::string out(size, '\0');
  s.inf.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  s.inf.avail_in = static_cast<uInt>(packed.size());
  s.inf.next_out = reinterpret_cast<Bytef*>(out.data());
  s.inf.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&s.inf, Z_FINISH);
  if (rc != Z_STREAM_END || s.inf.avail_out != 0) throw AppError("inflate: damaged text");
  return out;
}

}  // namespace orv
