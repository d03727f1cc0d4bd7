// orvane-sim: the outside services of Orvane, served from a synthetic market
// on 127.0.0.1, for tests and for a demo without network or keys.
//
//   orvane-sim [--port N] [--data demo|fixtures|DIR] [--seed N]
//              [--skinstrack-key KEY] [--cs2cap-key KEY] [--csfloat-key KEY]
//              [--market-key KEY] [--steam-currency 1|5]
//              [--fault SERVICE=SWITCHES]...
//              [--update-version V] [--installer FILE] [--update-key PEM]
//   orvane-sim --write DIR [--time UNIX] [--data ...] [--seed N]
//
// Serving, it prints the shell lines that point the program at it
// (export ORVN_URL_...=...), the public key of its update manifests
// ("# update key: <64 hex digits>"), then "# ready", and runs until SIGINT
// or SIGTERM.
// ORVN_CLOCK_SPEED and ORVN_CLOCK_FROM run its clock fast, as they do the
// program's (core/util/clock.h); give both the same two values.
// --write puts the market's documents and caches into a data folder, with
// skins.json beside them, and exits.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/util/clock.h"
#include "core/util/fs.h"
#include "sim/documents.h"
#include "sim/simulator.h"

namespace {

int usage(const std::string& problem) {
  std::cerr
      << "orvane-sim: " << problem << "\n"
      << "usage: orvane-sim [--port N] [--data demo|fixtures|DIR] [--seed N] [--skinstrack-key KEY]\n"
      << "                  [--cs2cap-key KEY] [--csfloat-key KEY] [--market-key KEY] [--steam-currency "
         "1|5]\n"
      << "                  [--fault SERVICE=status:N,retry_after:S,delay:S,drop,damaged,corrupt,short,\n"
      << "                                   shape:WORD,bad_sig,changed,path:TEXT,times:N]...\n"
      << "                  [--update-version V] [--installer FILE] [--update-key PEM]\n"
      << "       orvane-sim --write DIR [--time UNIX] [--data ...] [--seed N]\n"
      << "services: skins localization market steam_bulk skinstrack cbr update update_mirror\n"
      << "          steam nameids cs2cap csfloat market_api telegram telegram_link relay\n"
      << "          (the Bot API knows a bot with the token " << orv::sim::kSimBotToken << ")\n"
      << "keys: each keyed service accepts only its key (demo by default; an empty one: any key)\n"
      << "--update-version: the version the update site offers (1.0.1); --installer: the file it\n"
      << "serves as the installer (made-up bytes without it); --update-key: the Ed25519 private key\n"
      << "(PEM) that signs its manifests (a new one at every start without it)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orv::sim::Options opts;
  std::string data_choice, write_dir;
  int port = 0;
  double at = 0;
  std::vector<std::pair<std::string, std::string>> faults;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--port")
        port = std::stoi(value());
      else if (a == "--data")
        data_choice = value();
      else if (a == "--seed")
        opts.seed = std::stoull(value());
      else if (a == "--skinstrack-key")
        opts.skinstrack_key = value();
      else if (a == "--cs2cap-key")
        opts.cs2cap_key = value();
      else if (a == "--csfloat-key")
        opts.csfloat_key = value();
      else if (a == "--market-key")
        opts.market_key = value();
      else if (a == "--steam-currency") {
        opts.steam_currency = std::stoi(value());
        if (opts.steam_currency != 1 && opts.steam_currency != 5) return usage("--steam-currency is 1 or 5");
      } else if (a == "--write")
        write_dir = value();
      else if (a == "--update-version")
        opts.update_version = value();
      else if (a == "--installer") {
        std::string file = value();
        auto bytes = orv::read_file(file);
        if (!bytes) return usage("cannot read the installer " + file);
        opts.installer = std::move(*bytes);
      } else if (a == "--update-key")
        opts.update_key_pem = value();
      else if (a == "--time")
        at = std::stod(value());
      else if (a == "--fault") {
        std::string f = value();
        auto eq = f.find('=');
        if (eq == std::string::npos) return usage("--fault wants SERVICE=SWITCHES, not '" + f + "'");
        faults.emplace_back(f.substr(0, eq), f.substr(eq + 1));
      } else if (a == "--help" || a == "-h") {
        usage("the outside services of Orvane on 127.0.0.1");
        return 0;
      } else {
        return usage("unknown argument '" + a + "'");
      }
    } catch (const std::exception& e) {
      return usage(std::string("bad value for ") + a + ": " + e.what());
    }
  }
  if (port < 0 || port > 65535) return usage("--port must be from 0 to 65535");

  orv::ClockSpeedAsk fast = orv::read_clock_speed(std::getenv("ORVN_CLOCK_SPEED"), std::getenv("ORVN_CLOCK_FROM"),
                                                 orv::system_clock().now(), false, {});
  if (!fast.refusal.empty())
    return usage("ORVN_CLOCK_SPEED is a number from 1 to 1000, ORVN_CLOCK_FROM a Unix time at most an hour ago");
  if (fast.speed > 1) orv::set_clock(new orv::SpedUpClock(fast.speed, fast.from));

  opts.data_dir = orv::sim::resolve_data_dir(data_choice);
  try {
    if (!write_dir.empty()) {
      orv::sim::Dataset d = orv::sim::load_dataset(opts.data_dir);
      orv::sim::World w = orv::sim::build_world(d, opts.seed);
      double now = at > 0 ? at : orv::clock().now();
      orv::sim::write_data_folder(w, write_dir, now);
      orv::write_file_atomic(std::filesystem::path(write_dir) / "skins.json", d.skins);
      std::cerr << "orvane-sim: wrote " << w.items().size() << " market names into " << write_dir << "\n";
      return 0;
    }

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    orv::sim::Simulator sim(opts);
    for (const auto& [service, spec] : faults) sim.set_fault(service, orv::sim::parse_fault_spec(spec));
    int bound = sim.start(port);
    std::cout << sim.export_lines() << "# update key: " << sim.update_key_hex() << "\n"
              << "# ready: " << sim.world().items().size() << " market names from " << opts.data_dir.string()
              << " on 127.0.0.1:" << bound << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
  } catch (const std::invalid_argument& e) {
    return usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "orvane-sim: " << e.what() << "\n";
    return 1;
  }
}
