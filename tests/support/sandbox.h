// A temporary folder for one test, used as the program's data folder.
#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

class Sandbox {
 public:
  // Creates a fresh folder and points the data folder at <folder>/data
  // (which does not exist yet, as on a first start).
  Sandbox();
  ~Sandbox();
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  // Writes a file (parents created) and returns its path.
  std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;

 private:
  std::filesystem::path root_;
};

// tests/fixtures/<name>, the real third-party data kept in the repository
std::filesystem::path fixture(const std::string& name);
std::string read_fixture(const std::string& name);

}  // namespace orv::test
