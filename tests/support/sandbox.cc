#include "support/sandbox.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/data/data_dir.h"
#include "core/util/fs.h"
#include "core/util/random.h"

namespace orv::test {

Sandbox::Sandbox() {
  // A fresh folder of a random name: create_directory is false for one that
  // exists already.
  for (int attempt = 0;; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("orvane-test-" + short_id());
    if (std::filesystem::create_directory(candidate)) {
      root_ = candidate;
      break;
    }
    if (attempt == 10) throw std::runtime_error("no fresh test folder");
  }
  set_data_dir(data());
}

Sandbox::~Sandbox() {
  set_data_dir({});
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path Sandbox::write(const std::string& relative, const std::string& bytes) const {
  auto p = root_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::string Sandbox::read(const std::string& relative) const {
  auto b = read_file(root_ / relative);
  return b ? *b : std::string();
}

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(ORVN_FIXTURES_DIR) / name;
}

std::string read_fixture(const std::string& name) {
  auto b = read_file(fixture(name));
  if (!b) throw std::runtime_error("missing fixture " + name);
  return *b;
}

}  // namespace orv::test
