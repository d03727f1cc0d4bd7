// The bytes the scan results leave the program in: every reply of the routes
// that read them and every stored scenario file, on fixed data (the demo
// market at a fixed clock), through a scan, a verification and a Steam
// check. They must stay what they were when the fixture was written; a
// change of their form is a change of the stored formats and of what the
// page reads.
//
// ORVN_WRITE_GOLDEN=1 rewrites tests/fixtures/golden/scan_bytes.txt from the
// current build (only for a deliberate change of the formats).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/data/data_dir.h"
#include "core/scanner/scan_run.h"
#include "core/util/fs.h"
#include "core/util/gzip.h"
#include "core/util/strings.h"
#include "core/verify/verification.h"
#include "support/stored_scans.h"
#include "support/verify_world.h"

namespace orv {
namespace {

using test::VerifyWorld;

const char* const kGolden = ORVN_FIXTURES_DIR "/golden/scan_bytes.txt";

std::string digest(const std::string& bytes) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char out[40];
  std::snprintf(out, sizeof out, "%016llx %zu", static_cast<unsigned long long>(h), bytes.size());
  return out;
}

// The named byte forms, in the order they were taken. The times of the
// Steam lists come from the loading of the test market, at real time: their
// texts are replaced by a mark.
class Taken {
 public:
  void vary(double t) {
    if (t != 0) varying_.push_back(dump_compact(Json(t)));
  }
  void add(const std::string& name, std::string bytes) {
    for (const std::string& v : varying_) bytes = replace_all(bytes, v, "T");
    lines_ << name << " " << digest(bytes) << "\n";
    bytes_.emplace_back(name, bytes);
  }
  std::string text() const { return lines_.str(); }
  const std::vector<std::pair<std::string, std::string>>& all() const { return bytes_; }

 private:
  std::ostringstream lines_;
  std::vector<std::pair<std::string, std::string>> bytes_;
  std::vector<std::string> varying_;
};

int quick_answers = 0;

std::string reply_bytes(VerifyWorld& w, const std::string& method, const std::string& target,
                        const std::string& body = "") {
  server::Request req;
  req.method = method;
  req.target = target;
  auto q = target.find('?');
  req.path = target.substr(0, q);
  if (q != std::string::npos) req.query = target.substr(q + 1);
  req.body = body;
  server::Reply r = server::api_routes().dispatch(w.app, req);
  std::string bytes = std::to_string(r.status) + " " + r.bytes();
  // A reply answered at once on the server's I/O thread is the same reply
  // (the status's times move between the two).
  auto quick = req.path == "/api/status" ? std::nullopt : server::api_routes().dispatch_quick(w.app, req);
  if (quick) {
    ++quick_answers;
    EXPECT_EQ(std::to_string(quick->status) + " " + quick->bytes(), bytes) << method << " " << target;
    EXPECT_EQ(quick->content_type, r.content_type) << target;
  }
  return bytes;
}

void take_replies(VerifyWorld& w, Taken& t, const std::string& stage, const std::string& key) {
  const std::string base = "/api/scan_result?key=" + key;
  for (const char* q : {"", "&view=table", "&since=0", "&since=1", "&since=2&view=table", "&since=999", "&row=0",
                        "&row=2", "&row=99999"})
    t.add(stage + " GET " + base + q, reply_bytes(w, "GET", base + q));
  const std::string file = "last_scan_" + key.substr(0, key.find('>')) + "_to_" + key.substr(key.find('>') + 1) + ".json";
  auto stored = read_file(data_path(file));
  t.add(stage + " file " + file, stored ? gzip_decompress(*stored) : "(none)");
}

TEST(ScanBytes, RepliesAndStoredFilesKeepTheirBytes) {
  test::FastClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  Taken t;
  t.vary(w.book().tables()->steam_bulk_time);
  t.vary(w.book().tables()->steam_list_time);
  struct Case {
    const char* buy;
    const char* sell;
    long long limit;
    long long verify;  // rows a verification looks for; 0: none
  };
  const Case cases[] = {
      {"steam", "steam", 8, 3},
      {"market", "market", 40, 0},
      {"best", "best", 12, 2},
      {"order", "steam", 6, 2},
  };
  for (const Case& c : cases) {
    const std::string key = std::string(c.buy) + ">" + c.sell;
    w.scan(c.buy, c.sell, c.limit);
    take_replies(w, t, "scan", key);
    if (c.verify) {
      run_verification(w.app, key, c.verify);
      take_replies(w, t, "verified", key);
    }
  }
  // The Steam check of the first row of a scan, as the contract tab sends it.
  auto result = w.app.state.scan_result("steam>steam");
  ASSERT_TRUE(result);
  const Json row = result->row(0);
  Json body{{"spec", row["spec"]}, {"buy", "steam"}, {"sell", "steam"}, {"min_out_volume", 5}};
  t.add("POST /api/steam_check", reply_bytes(w, "POST", "/api/steam_check", dump_compact(body)));
  body["norm"] = 0.25;
  t.add("POST /api/steam_check norm", reply_bytes(w, "POST", "/api/steam_check", dump_compact(body)));
  ASSERT_TRUE(test::tasks_done(w.app));
  // Read back from their files, as at the next start.
  load_saved_scans(w.app);
  for (const Case& c : cases) take_replies(w, t, "reloaded", std::string(c.buy) + ">" + c.sell);
  // The status's records of the scan store (its ages of the price lists
  // move with real time).
  Json status = parse_json(reply_bytes(w, "GET", "/api/status").substr(4));
  EXPECT_GT(quick_answers, 0);  // the whole results, once built
  for (const char* k : {"scan", "steam", "verify", "priced_with"}) t.add(std::string("status ") + k, dump_compact(status[k]));

  if (std::getenv("ORVN_WRITE_GOLDEN")) {
    std::ofstream(kGolden, std::ios::binary) << t.text();
    GTEST_SKIP() << "wrote " << kGolden;
  }
  auto golden = read_file(kGolden);
  ASSERT_TRUE(golden) << kGolden;
  std::istringstream want(*golden), got(t.text());
  std::string a, b;
  size_t i = 0;
  while (std::getline(want, a)) {
    ASSERT_TRUE(std::getline(got, b)) << "missing: " << a;
    if (a != b) {
      // The changed bytes beside the test's build, for a diff.
      const std::string out = std::string(ORVN_BINARY_DIR) + "/scan_bytes_" + std::to_string(i) + ".txt";
      std::ofstream(out, std::ios::binary) << t.all()[i].second;
      ADD_FAILURE() << "changed: " << a << "\n     now: " << b << "\n  bytes in " << out;
    }
    ++i;
  }
  EXPECT_FALSE(std::getline(got, b)) << "more forms than the fixture holds: " << b;
}

}  // namespace
}  // namespace orv
