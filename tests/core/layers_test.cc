// The two lowest units of the library sit on one floor each: platform/
// includes nothing else of the program, and util/ builds on platform/ alone.
// A file that reaches upwards fails here with the line that does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util/fs.h"

namespace orv {
namespace {

// The program's own includes (#include "...") of every source file under a
// folder of src/core, each as "file: included".
std::vector<std::string> own_includes(const std::string& unit) {
  std::vector<std::string> out;
  auto dir = std::filesystem::path(ORVN_SOURCE_DIR) / "src" / "core" / unit;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto text = read_file(e.path());
    if (!text) continue;
    size_t at = 0;
    while ((at = text->find("#include \"", at)) != std::string::npos) {
      at += 10;
      size_t end = text->find('"', at);
      if (end == std::string::npos) break;
      out.push_back(e.path().filename().string() + ": " + text->substr(at, end - at));
    }
  }
  return out;
}

bool within(const std::string& line, const std::vector<std::string>& units) {
  std::string included = line.substr(line.find(": ") + 2);
  for (const std::string& u : units)
    if (included.rfind("core/" + u + "/", 0) == 0) return true;
  return false;
}

TEST(Layers, PlatformAndUtilIncludeNothingAboveThem) {
  struct Case {
    std::string unit;
    std::vector<std::string> allowed;
  };
  const std::vector<Case> cases = {{"platform", {"platform"}}, {"util", {"util", "platform"}}};
  for (const Case& c : cases) {
    auto lines = own_includes(c.unit);
    EXPECT_FALSE(lines.empty()) << c.unit;
    for (const std::string& line : lines) EXPECT_TRUE(within(line, c.allowed)) << c.unit << "/" << line;
  }
}

}  // namespace
}  // namespace orv
