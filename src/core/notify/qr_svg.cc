#include "core/notify/qr_svg.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

namespace orv::notify {

std::string qr_svg(std::string_view text, int quiet_zone, int pixels_per_module) {
  std::string copy(text);
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(copy.c_str(), 0, QR_ECLEVEL_M),
                                                  QRcode_free);
  if (!code)
    throw std::runtime_error("QR-код не построился для ссылки длиной " + std::to_string(text.size()));
  int n = code->width;
  int size = n + 2 * quiet_zone;
  std::string path;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n;) {
      if (!(code->data[y * n + x] & 1)) {
        ++x;
        continue;
      }
      int run = 0;
      while (x + run < n && (code->data[y * n + x + run] & 1)) ++run;
      path += "M" + std::to_string(x + quiet_zone) + "," + std::to_string(y + quiet_zone) + "h" +
              std::to_string(run) + "v1h-" + std::to_string(run) + "z";
      x += run;
    }
  }
  std::string s = std::to_string(size);
  std::string px = std::to_string(size * pixels_per_module);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + s + " " + s + "\" width=\"" + px +
         "\" height=\"" + px + "\" shape-rendering=\"crispEdges\"><rect width=\"" + s + "\" height=\"" + s +
         "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

}  // namespace orv::notify
