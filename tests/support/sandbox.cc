#include "support/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/data/data_dir.h"
#include "core/util/fs.h"

namespace orv::test {

Sandbox::Sandbox() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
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

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(ORVN_FIXTURES_DIR) / name; }

std::string read_fixture(const std::string& name) {
  auto b = read_file(fixture(name));
  if (!b) throw std::runtime_error("missing fixture " + name);
  return *b;
}

}  // namespace orv::test
