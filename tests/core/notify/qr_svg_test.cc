// The relay link's QR code: drawn as a path with a quiet zone of two
// modules, and read back by a real decoder after the SVG is rendered.
#include "core/notify/qr_svg.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/util/fs.h"
#include "support/process.h"
#include "support/sandbox.h"

namespace orv::notify {
namespace {

TEST(QrSvg, TheCodeDecodesToTheLinkAndKeepsItsQuietZone) {
  test::Sandbox box;
  for (std::string link :
       {std::string("https://t.me/orvane_notify_bot?start=Ab3-_xYz0123456789abcdEF"),
        "http://127.0.0.1:41234/telegram_link/orvane_notify_bot?start=" + std::string(24, 'Q')}) {
    std::string svg = qr_svg(link, 2);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"re(viewBox="0 0 (\d+) (\d+)")re")));
    int size = std::stoi(m[1]);
    // The modules start two from the edge and end two before it.
    int lo = size, hi = 0;
    std::string d = svg.substr(svg.find(" d=\"") + 4);
    const std::regex run(R"re(M(\d+),(\d+)h(\d+))re");
    for (std::sregex_iterator it(d.begin(), d.end(), run), end; it != end; ++it) {
      lo = std::min({lo, std::stoi((*it)[1]), std::stoi((*it)[2])});
      hi = std::max({hi, std::stoi((*it)[1]) + std::stoi((*it)[3]), std::stoi((*it)[2]) + 1});
    }
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, size - 2);
    EXPECT_EQ((size - 4 - 17) % 4, 0) << "a QR code is 17 + 4 × version modules wide";

    auto svg_file = box.write("qr.svg", svg);
    auto png = box.root() / "qr.png";
    test::Child render("/usr/bin/rsvg-convert", {"-o", png.string(), svg_file.string()});
    ASSERT_EQ(render.wait(20), 0) << render.rest_of_output();
    test::Child decode("/usr/bin/zbarimg", {"--quiet", "--raw", png.string()});
    std::string out = decode.rest_of_output(20);
    EXPECT_EQ(decode.wait(5), 0);
    // zbarimg may say things about the system bus on its error output first.
    ASSERT_GE(out.size(), link.size() + 1);
    EXPECT_EQ(out.substr(out.size() - link.size() - 1), link + "\n") << out;
    EXPECT_TRUE(out.size() == link.size() + 1 || out[out.size() - link.size() - 2] == '\n') << out;
  }
}

}  // namespace
}  // namespace orv::notify
