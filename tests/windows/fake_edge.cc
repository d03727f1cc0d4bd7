// A stand-in for Microsoft Edge in the window tests under Wine, where no Edge
// exists (ORVN_EDGE points the program at it). It appends its command line to
// FAKE_EDGE_LOG, loads the page named by --app= as a browser would, appends
// the answer's first line of text, stays "open" FAKE_EDGE_SECONDS (default 3)
// and ends with the exit code FAKE_EDGE_EXIT (default 0).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "core/net/http_client.h"
#include "core/platform/wide_windows.h"
#include "core/util/fs.h"

int main() {
  using namespace orv;
  std::string cmd = platform::to_utf8(::GetCommandLineW());
  auto log = env_path("FAKE_EDGE_LOG");
  auto note = [&](const std::string& line) {
    if (log) append_file(*log, line + "\n");
  };
  note("cmd: " + cmd);
  auto at = cmd.find("--app=\"");
  if (at != std::string::npos) {
    auto end = cmd.find('"', at + 7);
    std::string url = cmd.substr(at + 7, end - at - 7);
    try {
      std::string page = http_get(url, 20);
      note("page: " + page.substr(0, page.find('\n')));
    } catch (const std::exception& e) {
      note(std::string("page failed: ") + e.what());
    }
  }
  auto number = [](const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atof(v) : fallback;
  };
  ::Sleep(static_cast<DWORD>(number("FAKE_EDGE_SECONDS", 3) * 1000));
  return static_cast<int>(number("FAKE_EDGE_EXIT", 0));
}
