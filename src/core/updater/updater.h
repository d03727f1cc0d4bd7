// The updater: tells whether a newer version exists and installs it on
// request.
//
// check() fetches the signed manifest from the first address of URLS that
// answers with one that verifies (ORVN_UPDATE_URL, then the update site,
// then its mirror) and remembers it for 6 hours; start_install() downloads
// the installer named in it in blocks, checks its SHA-256, starts it
// silently and ends the program, so that the installer can replace the
// program and start it again.
//
// That end is the one place where the program ends at once instead of in
// order (InstallHost::exit_now, from the download task, EXIT_DELAY after
// the installer started): the installer must find the program's files
// free, and waiting for the window, the local API and the other tasks to
// wind down could hold them past the installer's start. Everything the
// program stores is written as it changes, so nothing is lost by it.
//
// The update-signing key is fixed when the program is built
// (build_signing_key()); only tests hand an Updater another key, through
// its Config.
//
// Thread safety: every member may be called from any thread. check() takes
// no lock across its fetches (two checks may both fetch; the last to finish
// sets the state); the state's short lock also serialises the test-and-set
// of a running download, so two install requests start one download. The
// download runs as a background task (core/util/tasks.h) that shares the
// state, so the Updater may go away while it runs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/updater/crypto.h"
#include "core/updater/manifest.h"
#include "core/util/json.h"

namespace orv {
class Tasks;
}

namespace orv::updater {

inline constexpr double RECHECK_AGE = 21600;    // a younger check is not repeated unless forced
inline constexpr double MANIFEST_TIMEOUT = 15;  // per manifest address
inline constexpr double DOWNLOAD_TIMEOUT = 60;  // to connect, and for each read of the installer
inline constexpr size_t BLOCK_SIZE = 262144;    // installer read size
inline constexpr double EXIT_DELAY = 1.5;       // between starting the installer and the exit

inline constexpr const char* kSignatureFailed =
    "Файл обновления не прошёл проверку подписи — обновление отклонено.";
inline constexpr const char* kSiteUnreachable =
    "Сайт обновлений недоступен. Проверь интернет или попробуй позже.";
inline constexpr const char* kNoNewVersion = "Новой версии нет.";
inline constexpr const char* kPackageManaged =
    "Эту копию программы обновляет менеджер пакетов: обнови пакет orvane через него.";
inline constexpr const char* kDevelopmentRun = "Обновление ставится только в собранную программу.";
inline constexpr const char* kNotInstallerFolder =
    "Программа установлена не через установщик — скачай новую версию с сайта.";
inline constexpr const char* kChecksumMismatch =
    "Скачанный файл повреждён (не совпала контрольная сумма). Попробуй ещё раз.";
inline constexpr const char* kDownloading = "Скачиваю…";
inline constexpr const char* kInstalling = "Устанавливаю… Программа закроется и откроется снова.";

// The switches the installer is started with.
extern const std::vector<std::string> INSTALLER_ARGS;

// "Orvane/{version}", sent as User-Agent with every updater request.
std::string user_agent();

// URLS of this run: ORVN_UPDATE_URL when set and not empty, then the update
// site's and the mirror's update.json (service addresses UPDATE and
// UPDATE_MIRROR). Reads the environment; the Updater reads it once.
std::vector<std::string> update_urls();

// The update-signing key this program was built with.
PublicKey build_signing_key();

// What installing needs from the system. system_host() uses the platform
// layer; tests replace parts.
struct InstallHost {
  std::function<bool()> is_installed_build;
  std::function<bool()> is_package_managed;
  std::function<std::filesystem::path()> exe_dir;
  std::function<std::filesystem::path()> programs_dir;  // the per-user programs folder
  std::function<std::filesystem::path()> temp_dir;
  // Throws with the system's message when the installer cannot be started.
  std::function<void(const std::filesystem::path&, const std::vector<std::string>&)> start_detached;
  // Ends the process at once (see the top of this file for why).
  std::function<void(int)> exit_now;
};
InstallHost system_host();

// The download record.
struct Download {
  bool running = false;
  double done = 0;   // bytes received
  double total = 0;  // bytes expected
  std::optional<std::string> error;
  std::string stage;
  Json to_json() const;
};

struct UpdaterState;

class Updater {
 public:
  struct Config {
    std::vector<std::string> urls;
    PublicKey key{};
    InstallHost host;
    // The owner of the download task; nullptr: the process's background().
    Tasks* tasks = nullptr;
    // Per manifest address; tests shorten it.
    double manifest_timeout = MANIFEST_TIMEOUT;
  };

  // This build's addresses (read from the environment now), key and system.
  Updater();
  explicit Updater(Config config);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The result record after checking: fetches unless a check younger than
  // RECHECK_AGE exists and force is false. Never throws; a failed check
  // puts its message in `error` and keeps the manifest of an earlier one.
  Json check(bool force = false);
  // The result record from the held state: current, latest, available,
  // notes, size, error, can_install, why_not and a copy of dl.
  Json result() const;
  // Whether this copy of the program can be updated in place, and the
  // reason when not.
  std::pair<bool, std::string> can_install() const;
  // Starts the download and installation on a background thread and
  // returns; does nothing while a download runs. Throws RequestError with the
  // message when there is no newer version or the program cannot update
  // itself.
  void start_install();

  const std::vector<std::string>& urls() const;

 private:
  std::shared_ptr<UpdaterState> state_;
};

// Whether two folders are the same when made absolute and compared without
// regard to letter case, "/" and "\" counted as the same separator.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orv::updater
