/*
 * Runs Python programs through the shell, passing program and input as temporary files, so neither
 * needs shell quoting and large inputs cannot block a pipe.
 */
#include "support/python.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/util/fs.h"

namespace orv::test {

std::string run_python(const std::string& program, const std::string& input) {
  auto dir = std::filesystem::temp_directory_path();
  // The pid keeps test processes running at the same time apart.
  std::string stem = "orvane-py-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
  auto script = dir / (stem + ".py");
  auto in = dir / (stem + ".in");
  std::ofstream(script, std::ios::binary) << program;
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "python3 '" + script.string() + "' < '" + in.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot start python3");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for python3 to exit, so the files are removed only after it has finished with
  // them.
  int rc = ::pclose(p);
  std::filesystem::remove(script);
  std::filesystem::remove(in);
  if (rc != 0) throw std::runtime_error("python3 failed: " + out);
  return out;
}

// The options are pasted into the program as Python source, so they must be valid keyword
// arguments of json.dumps.
std::string python_json_dumps(const std::string& json_text, const std::string& options) {
  return run_python(
      "import json, sys\n"
      "sys.stdout.reconfigure(encoding='utf-8')\n"
      "v = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "sys.stdout.write(json.dumps(v, " + options + "))\n",
      json_text);
}

}  // namespace orv::test
