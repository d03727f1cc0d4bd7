// orvane-test-headless: the program's headless mode with an updater that
// trusts the update-signing key given on the command line instead of the
// build's, so the browser test can take the page through an update from
// the simulator, whose key is made at its start. A test program only: it is
// never installed, and the program itself has no such switch.
//
//   orvane-test-headless --update-key <64 hex digits> [--no-browser]
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/modes.h"
#include "core/updater/hex.h"
#include "core/updater/updater.h"
#include "server/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::optional<std::string> key_bytes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--update-key" && i + 1 < argc)
      key_bytes = orv::updater::from_hex(argv[++i]);
    else
      args.push_back(a);
  }
  orv::updater::PublicKey key{};
  if (!key_bytes || key_bytes->size() != key.size()) {
    std::fprintf(stderr, "usage: orvane-test-headless --update-key <64 hex digits> [--no-browser]\n");
    return 2;
  }
  std::copy(key_bytes->begin(), key_bytes->end(), key.begin());
  return orv::app::finish(orv::app::run_headless(args, [&](orv::server::App& app) {
    app.updater.set(std::make_shared<orv::updater::Updater>(
        orv::updater::Updater::Config{orv::updater::update_urls(), key, orv::updater::system_host()}));
  }));
}
