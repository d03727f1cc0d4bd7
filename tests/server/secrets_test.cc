// Keys and tokens never leave the program: no reply of a route, no error
// text, no line of the error log or the console and no entry of the problem
// report holds one, whatever the service they are sent to does with them:
// refuses the connection, drops it, answers too late, or answers with the
// whole request (address, headers, body) echoed in an error, in a refusal or
// in a body cut off in the middle.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <thread>

#include "core/util/fs.h"
#include "core/util/strings.h"
#include "core/util/tasks.h"
#include "core/report/report.h"
#include "support/stored_scans.h"
#include "support/captured_stderr.h"
#include "support/env.h"
#include "support/fake_desktop.h"
#include "support/verify_world.h"
#include "support/wait.h"

namespace orv::server {
namespace {

// Values no other text holds.
const std::string kTgToken = "918273645:AAsecretTgToken-Q7x_Lm";
const std::string kMarketKey = "mkSecret/Market+Key4d2e";  // percent-encoded in the address
const std::string kCsfloatKey = "cfSecretCsfloatKey9b1a";
const std::string kCs2capKey = "ccSecretCs2capKey7c3f";
const std::string kSkinstrackKey = "skSecretSkinstrackKey5e8d";
const std::string kLinkCode = "rlSecretLinkCode-0123456";  // 24 URL-safe characters, as made

const std::vector<std::string>& secrets() {
  static const std::vector<std::string> all = {kTgToken,   kMarketKey,     kCsfloatKey,
                                               kCs2capKey, kSkinstrackKey, kLinkCode};
  return all;
}

enum class Fault { refused, dropped, late, echo_error, echo_refusal, echo_cut };

const char* name_of(Fault f) {
  switch (f) {
    case Fault::refused:
      return "connection refused";
    case Fault::dropped:
      return "connection dropped";
    case Fault::late:
      return "answer too late";
    case Fault::echo_error:
      return "500 echoing the request";
    case Fault::echo_refusal:
      return "refusal echoing the request";
    default:
      return "cut-off answer echoing the request";
  }
}

// A service that misbehaves in one way for every request. The echo is the
// request as received: request line, headers (keys in Authorization and
// x-api-key among them) and body.
class HostileService {
 public:
  explicit HostileService(Fault fault) : fault_(fault) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (fault == Fault::refused) {
      ::close(fd_);  // nothing listens on the port
      fd_ = -1;
      return;
    }
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileService() {
    stopping_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int hits() const { return hits_; }

 private:
  void serve() {
    while (!stopping_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request = read_request(c);
      ++hits_;
      if (fault_ == Fault::late) {
        // No answer: the client gives up at its time-out and closes.
        char buf[256];
        while (::read(c, buf, sizeof buf) > 0) {
        }
      } else if (fault_ != Fault::dropped) {
        std::string answer = answer_to(request);
        (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }
  static std::string read_request(int c) {
    std::string got;
    char buf[4096];
    size_t need = std::string::npos;
    while (need == std::string::npos || got.size() < need) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      auto end = got.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        size_t body = 0;
        auto at = got.find("Content-Length: ");
        if (at == std::string::npos) at = got.find("content-length: ");
        if (at != std::string::npos && at < end) body = std::stoul(got.substr(at + 16));
        need = end + 4 + body;
      }
    }
    return got;
  }
  std::string answer_to(const std::string& request) const {
    const std::string echo = Json(request).dump();  // a JSON string
    int status = 200;
    std::string body;
    switch (fault_) {
      case Fault::echo_error:
        status = 500;
        body = "{\"ok\": false, \"error\": " + echo + ", \"description\": " + echo +
               ", \"message\": " + echo + "}";
        break;
      case Fault::echo_refusal:
        body = "{\"ok\": false, \"success\": false, \"linked\": true, \"error\": " + echo +
               ", \"description\": " + echo + "}";
        break;
      case Fault::echo_cut:
        // A long string cut before its end: parsers quote what they read last.
        body = "{\"ok\": true, \"success\": true, \"result\": " + echo.substr(0, echo.size() - 1);
        break;
      default:
        break;
    }
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

  Fault fault_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> hits_{0};
  std::thread thread_;
};

// ORVN_URL_<service> pointed somewhere else while the object lives.
class ServiceAt {
 public:
  ServiceAt(std::string service, const std::string& url)
      : var_("ORVN_URL_" + std::move(service)), old_(test::get_env(var_)) {
    test::set_env(var_, url);
  }
  ~ServiceAt() { test::put_env(var_, old_); }

 private:
  std::string var_;
  std::optional<std::string> old_;
};

// The texts of one report ZIP's entries.
std::vector<std::string> zip_entries(const std::filesystem::path& path) {
  std::vector<std::string> out;
  int err = 0;
  zip_t* za = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
  if (!za) {
    ADD_FAILURE() << "no report at " << path;
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    std::string text(st.size, '\0');
    if (f) {
      zip_fread(f, text.data(), st.size);
      zip_fclose(f);
    }
    out.push_back(std::string(st.name) + ": " + text);
  }
  zip_close(za);
  return out;
}

// A route that sends a secret to its service, with the service it goes to.
struct Use {
  const char* what;
  const char* service;                                  // ORVN_URL_<service>
  std::function<std::string(test::VerifyWorld&)> call;  // the reply's text that must hold no secret
  // Also under the transport failures (refused, dropped, late); the
  // verification meets them the same way the Steam check does.
  bool transport = true;
};

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    NetTimeouts t;
    t.skinstrack = t.cs2cap = t.csfloat = t.market_api = t.market_offers = 0.1;
    w.book().set_timeouts(t);
    market_spec = w.scan("market", "steam", 3, Json{{"mix", true}});
    steam_spec = w.scan("steam", "steam", 3, Json{{"mix", true}});
    ASSERT_FALSE(test::whole(market_spec)["results"].empty());
    ASSERT_FALSE(test::whole(steam_spec)["results"].empty());
  }
  void put_secrets() {
    Settings& s = *w.book().settings;
    w.book().set_market_key(kMarketKey);
    w.book().set_csfloat_key(kCsfloatKey);
    w.book().set_cs2cap_key(kCs2capKey);
    s.update([&](SettingsValues& v) { v.tg_link_code = kLinkCode; });
  }
  test::FastClock clock{test::VerifyWorld::kStart};
  test::VerifyWorld w{&clock};
  test::FakeDesktop desk;
  std::shared_ptr<const StoredScan> market_spec, steam_spec;
};

TEST_F(Secrets, NoKeyOrTokenLeavesInARepliesLogOrReport) {
  auto settings_key = [](const char* field, Setting<std::string> SettingsValues::*member, const std::string& key) {
    return [field, member, key](test::VerifyWorld& w) {
      w.book().settings->update([&](SettingsValues& v) { v.*member = ""; });  // a new key is tested
      auto [status, reply] = w.post("/api/settings", Json{{field, key}});
      return std::to_string(status) + " " + reply.dump();
    };
  };
  // Over a scan that buys on the market (offers from Market.CSGO) or on
  // Steam (the other services only).
  auto steam_check = [this](const char* buy) {
    return [this, buy](test::VerifyWorld& w) {
      const Json scan = test::whole(std::string(buy) == "market" ? market_spec : steam_spec);
      auto [status, reply] = w.post(
          "/api/steam_check", Json{{"spec", scan["results"][0]["spec"]}, {"buy", buy}, {"sell", "steam"}});
      return std::to_string(status) + " " + reply.dump();
    };
  };
  auto verification = [this](const char* key) {
    return [this, key](test::VerifyWorld& w) {
      // The scan as it came: rows verified before are not verified again.
      w.app.state.put_scan_result(key, std::string(key) == "market>steam" ? market_spec : steam_spec);
      auto [status, reply] = w.post("/api/verify_top", Json{{"key", key}, {"target", 1}});
      EXPECT_TRUE(test::wait_for([&] { return w.app.tasks.running() == 0 && background().running() == 0; }, 30));
      return std::to_string(status) + " " + reply.dump() + " " + w.app.state.verify().to_json().dump();
    };
  };
  auto own_bot_notice = [](test::VerifyWorld& w) {
    w.book().settings->update([](SettingsValues& v) {
      v.tg_token = kTgToken;
      v.tg_chat_id = 4242;
    });
    auto [status, reply] = w.post("/api/notify/test", Json::object());
    w.book().settings->update([](SettingsValues& v) {
      v.tg_token.erase();
      v.tg_chat_id.erase();
    });
    return std::to_string(status) + " " + reply.dump();
  };
  auto relay_notice = [](test::VerifyWorld& w) {
    auto [status, reply] = w.post("/api/notify/test", Json::object());
    return std::to_string(status) + " " + reply.dump();
  };
  auto relay_link = [](test::VerifyWorld& w) {
    auto [status, reply] = w.call("GET", "/api/tg_link");
    // The deep link and its QR code carry the code on purpose.
    EXPECT_NE(reply.value("url", "").find(kLinkCode), std::string::npos);
    reply.erase("url");
    reply.erase("svg");
    return std::to_string(status) + " " + reply.dump();
  };
  const Use uses[] = {
      {"market key: settings test", "MARKET_API", settings_key("market_key", &SettingsValues::market_key, kMarketKey)},
      {"csfloat key: settings test", "CSFLOAT", settings_key("csfloat_key", &SettingsValues::csfloat_key, kCsfloatKey)},
      {"cs2cap key: settings test", "CS2CAP", settings_key("cs2cap_key", &SettingsValues::cs2cap_key, kCs2capKey)},
      {"skinstrack key: settings test", "SKINSTRACK", settings_key("skinstrack_key", &SettingsValues::skinstrack_key, kSkinstrackKey)},
      {"market key: steam check", "MARKET_API", steam_check("market")},
      {"csfloat key: steam check", "CSFLOAT", steam_check("steam")},
      {"cs2cap key: steam check", "CS2CAP", steam_check("steam")},
      {"market key: verification", "MARKET_API", verification("market>steam"), false},
      {"csfloat key: verification", "CSFLOAT", verification("steam>steam"), false},
      {"bot token: connect", "TELEGRAM",
       [](test::VerifyWorld& w) {
         auto [status, reply] = w.post("/api/telegram/connect", Json{{"token", kTgToken}});
         return std::to_string(status) + " " + reply.dump();
       }},
      {"bot token: test notice", "TELEGRAM", own_bot_notice},
      {"link code: test notice", "RELAY", relay_notice},
      {"link code: relay link", "RELAY", relay_link},
  };
  const Fault faults[] = {Fault::refused,    Fault::dropped,      Fault::late,
                          Fault::echo_error, Fault::echo_refusal, Fault::echo_cut};

  std::vector<std::pair<std::string, std::string>> texts;  // (where, text)
  test::CapturedStderr console;
  for (const Use& use : uses) {
    for (Fault fault : faults) {
      const std::string service = use.service;
      // The Bot API and the relay wait 20 s for an answer: a drop stands in
      // for their time-out (the same transport failure).
      if (fault == Fault::late && (service == "TELEGRAM" || service == "RELAY")) continue;
      const bool transport = fault == Fault::refused || fault == Fault::dropped || fault == Fault::late;
      if (transport && !use.transport) continue;
      const std::string where = std::string(use.what) + ", " + name_of(fault);
      HostileService hostile(fault);
      ServiceAt at(service, hostile.url());
      put_secrets();
      clock.sleep(86400);  // past every cached answer: each case asks again
      texts.emplace_back(where, use.call(w));
      // The route did reach the service.
      if (fault != Fault::refused) {
        EXPECT_GT(hostile.hits(), 0) << where;
      }
    }
  }
  texts.emplace_back("status", w.call("GET", "/api/status").second.dump());
  const std::string log = console.text();
  texts.emplace_back("error log and console", log);

  // The report, with the error log as the installed build writes it.
  write_file_atomic(w.data() / "errors.log", log);
  auto [status, reply] = w.post("/api/report", Json::object());
  ASSERT_EQ(status, 200) << reply;
  texts.emplace_back("report reply", reply.dump());
  for (std::string& entry : zip_entries(report_path())) texts.emplace_back("report", std::move(entry));

  for (const auto& [where, text] : texts)
    for (const std::string& secret : secrets())
      for (const std::string& form : {secret, url_encode(secret)})
        EXPECT_EQ(text.find(form), std::string::npos) << where << " holds " << form << ":\n" << text;
}

}  // namespace
}  // namespace orv::server
