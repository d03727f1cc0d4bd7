// Building the catalogue from the real skins dataset with the Russian names
// applied, as every start does with a fresh cache.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/data/data_dir.h"
#include "core/data/name_tables.h"
#include "core/data/skin_db.h"
#include "core/util/fs.h"

namespace {

std::string fixture(const std::string& name) {
  return *orv::read_file(std::filesystem::path(ORVN_FIXTURES_DIR) / name);
}

long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A data folder as a start with fresh caches finds it: the dataset and both
// name tables. Prepared in a child process, so the memory it takes does not
// count in the figures of the build.
std::filesystem::path prepare_data_folder() {
  auto dir = std::filesystem::temp_directory_path() / "orvane-bench-catalogue";
  orv::set_data_dir(dir);
  pid_t pid = fork();
  if (pid != 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    return dir;
  }
  std::filesystem::create_directories(dir);
  orv::write_file_atomic(dir / "skins.json", fixture("skins.json"));
  orv::Json english = orv::parse_json(fixture("csgo_english.json"));
  for (auto [lang, file] : {std::pair{"ru", "csgo_russian.json"}, std::pair{"zh", "csgo_schinese.json"}}) {
    auto table = orv::build_name_table(orv::parse_json(fixture(file)), english);
    orv::write_file_atomic(dir / ("names_" + std::string(lang) + ".json"), orv::dump_spaced(table.to_json()));
  }
  _exit(0);
}

void BM_BuildCatalogueWithNames(benchmark::State& state) {
  prepare_data_folder();
  long before = peak_rss_kib();
  size_t skins = 0;
  for (auto _ : state) {
    auto db = orv::SkinDB::build({});
    skins = db->skins().size();
    benchmark::DoNotOptimize(db);
  }
  state.counters["skins"] = static_cast<double>(skins);
  state.counters["peak_rss_MiB"] = peak_rss_kib() / 1024.0;
  state.counters["peak_rss_growth_MiB"] = (peak_rss_kib() - before) / 1024.0;
}
BENCHMARK(BM_BuildCatalogueWithNames)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SwitchLanguage(benchmark::State& state) {
  prepare_data_folder();
  auto db = orv::SkinDB::build({});
  bool zh = false;
  for (auto _ : state) {
    db->localize(zh ? "zh" : "ru");
    zh = !zh;
  }
}
BENCHMARK(BM_SwitchLanguage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
