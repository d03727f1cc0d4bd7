/*
 * Shapes bytes from random_bytes into text identifiers. Each call draws fresh bytes and keeps no
 * state, and a failure of the generator passes to the caller as its exception.
 */
#include "core/util/random.h"

namespace orv {

std::string uuid4() {
  unsigned char b[16];
  random_bytes(b, 16);
  // Fixes the high nibble of byte 6 to 4 (version) and the top two bits of byte 8 to 10 (variant);
  // 0xFF becomes 0x4F and 0xBF.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

std::string short_id() {
  std::string u = uuid4();
  std::string out;
  for (char c : u) {
    if (c == '-') continue;
    out += c;
    // Ten digits cover bytes 0 to 4, ahead of the fixed version bits, so all 40 bits are random.
    if (out.size() == 10) break;
  }
  return out;
}

std::string urlsafe_token(int nbytes) {
  std::string raw(static_cast<size_t>(nbytes), '\0');
  random_bytes(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  for (; i + 2 < raw.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(raw[i]) << 16) | (static_cast<unsigned char>(raw[i + 1]) << 8) |
                 static_cast<unsigned char>(raw[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One byte left over gives 2 characters, two give 3: 16 bytes make 5 * 4 + 2 = 22 characters.
  if (i + 1 == raw.size()) {
    unsigned v = static_cast<unsigned char>(raw[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (i + 2 == raw.size()) {
    unsigned v = (static_cast<unsigned char>(raw[i]) << 16) | (static_cast<unsigned char>(raw[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace orv
