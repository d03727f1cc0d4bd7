// A QR code as an SVG image: white ground, the dark modules drawn as one
// path (a rectangle per run of dark modules in a row), the quiet zone around
// them in modules. Error correction level M; the smallest version that
// holds the text.
#pragma once

#include <string>
#include <string_view>

namespace orv::notify {

// Throws std::runtime_error when the text cannot be encoded (too long).
std::string qr_svg(std::string_view text, int quiet_zone = 2, int pixels_per_module = 6);

}  // namespace orv::notify
