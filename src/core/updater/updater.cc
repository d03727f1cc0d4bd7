#include "core/updater/updater.h"

#include <cmath>
#include <cstdlib>

#include "build_config.h"
#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/platform/platform.h"
#include "core/updater/download.h"
#include "core/updater/hex.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/mutex.h"
#include "core/util/tasks.h"
#include "core/util/unicode.h"
#include "core/version/version.h"

namespace orv::updater {

const std::vector<std::string> INSTALLER_ARGS = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"};

std::string user_agent() { return std::string("Orvane/") + VERSION; }

std::vector<std::string> update_urls() {
  std::vector<std::string> out;
  const char* first = std::getenv("ORVN_UPDATE_URL");
  if (first != nullptr && *first != '\0') out.emplace_back(first);
  out.push_back(service_url("UPDATE") + "/update.json");
  out.push_back(service_url("UPDATE_MIRROR") + "/update.json");
  return out;
}

PublicKey build_signing_key() {
  // CMake accepts only 64 hexadecimal digits for the key.
  auto bytes = from_hex(build::kUpdateKeyHex);
  PublicKey key{};
  if (bytes && bytes->size() == key.size()) std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

InstallHost system_host() {
  InstallHost h;
  h.is_installed_build = [] { return platform::is_installed_build(); };
  h.is_package_managed = [] { return platform::is_package_managed(); };
  h.exe_dir = [] { return exe_dir(); };
  h.programs_dir = [] { return platform::per_user_programs_dir(); };
  h.temp_dir = [] { return std::filesystem::temp_directory_path(); };
  h.start_detached = [](const std::filesystem::path& p, const std::vector<std::string>& args) {
    platform::start_detached(p, args);
  };
  h.exit_now = [](int code) { platform::exit_now(code); };
  return h;
}

Json Download::to_json() const {
  return {{"running", running},
          {"done", static_cast<long long>(done)},
          {"total", static_cast<long long>(total)},
          {"error", error ? Json(*error) : Json()},
          {"stage", stage}};
}

namespace {

std::string folder_key(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  if (ec) abs = p;
  std::string text = path_utf8(abs.lexically_normal());
  for (char& c : text)
    if (c == '\\') c = '/';
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return unicode_lower(text);
}

// A size in bytes as a whole number where it is one.
Json size_json(double size) {
  if (size == std::floor(size) && size < 9e15) return static_cast<long long>(size);
  return size;
}

}  // namespace

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return folder_key(a) == folder_key(b);
}

struct UpdaterState {
  using Config = Updater::Config;
  Config config;
  mutable Mutex mu;  // the updater lock: guards everything below
  double checked GUARDED_BY(mu) = 0;
  std::optional<Manifest> info GUARDED_BY(mu);
  std::optional<std::string> error GUARDED_BY(mu);
  Download dl GUARDED_BY(mu);

  std::pair<bool, std::string> can_install() const {
    if (config.host.is_package_managed && config.host.is_package_managed()) return {false, kPackageManaged};
    if (!config.host.is_installed_build()) return {false, kDevelopmentRun};
    if (!same_folder(config.host.exe_dir(), config.host.programs_dir())) return {false, kNotInstallerFolder};
    return {true, ""};
  }

  Json result_locked() const REQUIRES(mu) {
    auto [ok, why] = can_install();
    Json j = Json::object();
    j["current"] = VERSION;
    j["latest"] = info ? Json(info->version) : Json();
    j["available"] = info && is_newer(info->version, VERSION);
    j["notes"] = info ? info->notes : "";
    j["size"] = info ? size_json(info->size) : Json(0);
    j["error"] = error ? Json(*error) : Json();
    j["can_install"] = ok;
    j["why_not"] = why;
    j["dl"] = dl.to_json();
    return j;
  }

  void update_dl(const std::function<void(Download&)>& f) EXCLUDES(mu) {
    MutexLock g(mu);
    f(dl);
  }
};

namespace {

// The installation, on its own thread, with the manifest taken at the start.
void install(const std::shared_ptr<UpdaterState>& state, const Manifest& m);

}  // namespace

Updater::Updater() : Updater(Config{update_urls(), build_signing_key(), system_host()}) {}

Updater::Updater(Config config) : state_(std::make_shared<UpdaterState>()) {
  state_->config = std::move(config);
  if (!state_->config.tasks) state_->config.tasks = &background();
}

Updater::~Updater() = default;

const std::vector<std::string>& Updater::urls() const { return state_->config.urls; }

Json Updater::check(bool force) {
  UpdaterState& s = *state_;
  if (!force) {
    MutexLock g(s.mu);
    if (s.checked != 0 && clock().now() - s.checked < RECHECK_AGE) return s.result_locked();
  }
  bool signature_failed = false;
  for (const std::string& url : s.config.urls) {
    try {
      std::string target = url + (url.find('?') == std::string::npos ? "?" : "&") +
                           "t=" + std::to_string(static_cast<long long>(clock().now()));
      std::string body = http_get(target, s.config.manifest_timeout, {{"User-Agent", user_agent()}});
      Manifest m = verify_manifest(body, s.config.key, url);
      MutexLock g(s.mu);
      s.info = std::move(m);
      s.error.reset();
      s.checked = clock().now();
      return s.result_locked();
    } catch (const SignatureError&) {
      // Remembered above any later failure of another address.
      signature_failed = true;
    } catch (const std::exception&) {
      // No connection, an HTTP error, a time-out, a broken document: the
      // next address.
    }
  }
  MutexLock g(s.mu);
  s.error = signature_failed ? kSignatureFailed : kSiteUnreachable;
  s.checked = clock().now();
  return s.result_locked();
}

Json Updater::result() const {
  MutexLock g(state_->mu);
  return state_->result_locked();
}

std::pair<bool, std::string> Updater::can_install() const { return state_->can_install(); }

void Updater::start_install() {
  Manifest m;
  {
    MutexLock g(state_->mu);
    if (state_->dl.running) return;
    if (!state_->info || !is_newer(state_->info->version, VERSION)) throw RequestError(kNoNewVersion);
    auto [ok, why] = state_->can_install();
    if (!ok) throw RequestError(why);
    m = *state_->info;
    state_->dl = Download{true, 0, std::floor(m.size), std::nullopt, kDownloading};
  }
  std::shared_ptr<UpdaterState> state = state_;
  if (!state_->config.tasks->start("update download", [state, m] { install(state, m); }))
    state_->update_dl([](Download& d) { d = Download{}; });  // the program is ending
}

namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void install(const std::shared_ptr<UpdaterState>& state, const Manifest& m) {
  const InstallHost& host = state->config.host;
  try {
    std::filesystem::path folder = host.temp_dir() / "Orvane_update";
    std::filesystem::create_directories(folder);
    std::filesystem::path target = folder / utf8_path(platform::installer_file_name(m.version));
    DownloadProgress progress;
    progress.on_total = [&](double bytes) { state->update_dl([&](Download& d) { d.total = bytes; }); };
    progress.on_block = [&](size_t bytes) {
      state->update_dl([&](Download& d) { d.done += static_cast<double>(bytes); });
    };
    std::string digest = download_to(installer_url(m.base, m.file), target, progress);
    if (digest != lower_ascii(m.sha256)) {
      std::error_code ec;
      std::filesystem::remove(target, ec);
      throw AppError(kChecksumMismatch);
    }
    state->update_dl([](Download& d) { d.stage = kInstalling; });
    host.start_detached(target, INSTALLER_ARGS);
  } catch (const std::exception& e) {
    std::string message = e.what();
    if (message.empty()) message = error_kind(e);
    state->update_dl([&](Download& d) {
      d.running = false;
      d.error = message;
      d.stage = "";
    });
    return;
  }
  // The installer replaces the program and starts it again. A stop of the
  // program's background work only ends the wait sooner.
  state->config.tasks->wait(EXIT_DELAY);
  host.exit_now(0);
}

}  // namespace

}  // namespace orv::updater
