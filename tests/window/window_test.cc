// The window mode of build/orvane: the desktop window under a virtual X
// display, and the browser fallback when no window can be made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/util/fs.h"
#include "core/util/json.h"
#include "core/util/strings.h"
#include "fakes/fake_http.h"
#include "support/offline.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/thread_report.h"
#include "support/wait.h"

// Last: Xlib's macros (Bool, Status, None) would upset the headers above.
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace orv {
namespace {

std::string real_table() {
  auto t = read_file(std::filesystem::path(ORVN_SOURCE_DIR) / "static" / "i18n.json");
  if (!t) throw std::runtime_error("static/i18n.json is missing");
  return *t;
}

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = std::min(dirs.find(':', start), dirs.size());
    auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// Standard output of a command line (run by /bin/sh).
std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// An X server of its own for one test, on a display number it picks itself.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& xvfb)
      : server_(xvfb, {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}) {
    // Xvfb writes the display number it took on a line of its own.
    for (int i = 0; i < 50; ++i) {
      auto line = server_.read_line(20);
      if (!line) break;
      if (std::regex_match(*line, std::regex(R"(\d+)"))) {
        name_ = ":" + *line;
        break;
      }
    }
  }
  ~VirtualDisplay() {
    server_.signal(SIGTERM);
    server_.wait(5);
  }
  const std::string& name() const { return name_; }

 private:
  test::Child server_;
  std::string name_;
};

// Asks a window to close as a window manager's close button does
// (WM_DELETE_WINDOW). libX11 is loaded at run time: only this test needs it.
bool request_close(const std::string& display, unsigned long window) {
  void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto open = reinterpret_cast<Display* (*)(const char*)>(::dlsym(lib, "XOpenDisplay"));
  auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(lib, "XInternAtom"));
  auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(::dlsym(lib, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(::dlsym(lib, "XFlush"));
  auto close = reinterpret_cast<int (*)(Display*)>(::dlsym(lib, "XCloseDisplay"));
  bool ok = false;
  if (open && intern && send && flush && close) {
    if (Display* d = open(display.c_str())) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = window;
      ev.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", False));
      ev.xclient.data.l[1] = CurrentTime;
      ok = send(d, window, False, NoEventMask, &ev) != 0;
      flush(d);
      close(d);
    }
  }
  ::dlclose(lib);
  return ok;
}

// A fake `xdg-open` first on PATH that notes each address it is given in
// <sandbox>/opened.txt. Returns the PATH value for the child.
std::string fake_opener(const test::Sandbox& box) {
  auto bin = box.write(
      "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (box.root() / "opened.txt").string() + "'\n");
  ::chmod(bin.c_str(), 0755);
  const char* path = std::getenv("PATH");
  return (box.root() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
}

// The id of the top-level window with this title, or 0.
unsigned long window_named(const std::string& display, const std::string& title) {
  std::string tree = run_command("DISPLAY=" + display + " xwininfo -root -tree 2>&1");
  auto at = tree.find("\"" + title + "\": (");
  if (at == std::string::npos) return 0;
  auto start = tree.rfind("0x", at);
  return start == std::string::npos ? 0 : std::stoul(tree.substr(start), nullptr, 16);
}

// A child process: its id and how many seconds it has been running.
struct ChildProcess {
  pid_t pid;
  std::string comm;
  double age;
};

// The processes whose parent is pid, oldest first.
std::vector<ChildProcess> children_of(pid_t pid) {
  std::vector<ChildProcess> out;
  auto uptime_text = read_file("/proc/uptime");
  double uptime = uptime_text ? std::stod(*uptime_text) : 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_file(e.path() / "stat");
    if (!stat) continue;
    // pid (comm) state ppid ..., the start time in clock ticks as field 22.
    auto open = stat->find('('), close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat->substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 20 || std::stol(fields[1]) != pid) continue;
    double started = std::stod(fields[19]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    out.push_back({std::stoi(name), stat->substr(open + 1, close - open - 1), uptime - started});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.age > b.age; });
  return out;
}

TEST(WindowMode, OpensTheWindowOnThePageUnderAVirtualDisplay) {
  auto xvfb = find_on_path("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";

  VirtualDisplay display(*xvfb);
  ASSERT_FALSE(display.name().empty()) << "Xvfb gave no display number";

  // The page asks a fake for a picture and a style sheet; the fake seeing
  // those requests, with the language the server put into the page, proves
  // the window loaded and ran the page.
  test::FakeHttp probe;
  probe.on("/probe.png", test::Answer{204, ""});
  probe.on("/probe.css", test::Answer{200, "#title { color: #4ec9b0; }", {{"Content-Type", "text/css"}}});
  test::Sandbox box;
  box.write("data/settings.json", R"({"lang": "en"})");
  box.write("static/i18n.json", real_table());
  box.write("static/index.html",
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Orvane</title>\n"
            "<link rel=\"stylesheet\" href=\"" +
                probe.url() +
                "/probe.css\">\n"
                "</head><body style=\"background:#0b0d12;color:#e6e8ee;font:24px sans-serif;margin:40px\">\n"
                "<h1 id=\"title\">Orvane window test</h1><p id=\"lang\"></p><p>Выдели этот текст мышью</p>\n"
                "<script>\n"
                "var n = Object.keys(window.__I18N || {}).length;\n"
                "document.getElementById('lang').textContent = 'language: ' + (window.__LANG || 'ru') + ', "
                "table entries: ' + n;\n"
                "new Image().src = '" +
                probe.url() +
                "/probe.png?lang=' + (window.__LANG || 'ru') + '&entries=' + n;\n"
                "</script></body></html>\n");

  test::OfflineServices offline;
  test::Child app(test::program_path(), {},
                  {{"DISPLAY", display.name()},
                   {"GDK_BACKEND", "x11"},
                   {"WAYLAND_DISPLAY", ""},
                   {"ORVN_DATA_DIR", box.data().string()},
                   {"ORVN_STATIC_DIR", (box.root() / "static").string()},
                   {"ORVN_PORT", ""},
                   {"ORVN_TEST_THREADS", "1"},
                   {"LANG", "ru_RU.UTF-8"}});

  ASSERT_TRUE(test::wait_for([&] { return probe.hits("/probe.png") > 0; }, 60)) << app.rest_of_output(1);
  EXPECT_GT(probe.hits("/probe.css"), 0);
  auto seen = probe.requests();
  auto png = std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.path == "/probe.png"; });
  ASSERT_NE(png, seen.end());
  size_t entries = parse_json(real_table()).size();
  EXPECT_EQ(png->query, "lang=en&entries=" + std::to_string(entries));

  // The window: its translated title and its size.
  std::string env = "DISPLAY=" + display.name() + " ";
  std::string tree = run_command(env + "xwininfo -root -tree 2>&1");
  std::smatch win;
  ASSERT_TRUE(std::regex_search(
      tree, win, std::regex(R"((0x[0-9a-f]+) "Orvane — trade-up contract scanner": \(.*\)  (\d+x\d+)\+)")))
      << tree;
  EXPECT_EQ(win[2], "1360x880");

  // Its names and icon as the desktop reads them: WM_CLASS is what the menu
  // entry's StartupWMClass names, and _NET_WM_ICON carries the icon's sizes
  // made from the program's SVG.
  std::string wm_class = run_command(env + "xprop -id " + win[1].str() + " WM_CLASS 2>&1");
  EXPECT_NE(wm_class.find("WM_CLASS(STRING) = \"orvane\", \"Orvane\""), std::string::npos) << wm_class;
  std::string icon_sizes =
      run_command(env + "xprop -id " + win[1].str() + " _NET_WM_ICON 2>&1 | grep -o 'Icon ([0-9]* x [0-9]*)'");
  EXPECT_NE(icon_sizes.find("Icon (16 x 16)"), std::string::npos) << icon_sizes;
  EXPECT_NE(icon_sizes.find("Icon (128 x 128)"), std::string::npos) << icon_sizes;

  // A picture of the screen for people to look at; the page's background
  // fills the window.
  auto shot_dir = std::filesystem::path(ORVN_BINARY_DIR) / "tests" / "window";
  std::filesystem::create_directories(shot_dir);
  auto shot = shot_dir / "window-mode.png";
  std::filesystem::remove(shot);
  if (find_on_path("import")) {
    // Taken once the title shows in the colour of the fetched style sheet.
    ASSERT_TRUE(test::wait_for(
        [&] {
          run_command(env + "import -window root " + shot.string() + " 2>/dev/null");
          std::string colours =
              run_command("convert " + shot.string() +
                          " -crop 800x120+0+0 +repage -format %c histogram:info:- 2>/dev/null");
          return colours.find("#4EC9B0") != std::string::npos;
        },
        30));
    EXPECT_EQ(run_command("convert " + shot.string() + " -format '%[pixel:p{1300,850}]' info: 2>/dev/null"),
              "srgb(11,13,18)");
  }

  // Closing the window ends the program.
  ASSERT_TRUE(request_close(display.name(), std::stoul(win[1], nullptr, 16)));
  std::string output = app.rest_of_output(20);
  auto code = app.wait(1);
  ASSERT_TRUE(code) << "the program went on after its window closed";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(std::filesystem::exists(box.data() / "window_error.log"));
  // None of the program's threads is left when main returns; the window's
  // toolkit and the graphics driver keep threads of their own (gmain,
  // llvmpipe-N, ...), which the program does not start.
  auto threads = test::read_thread_report(output);
  ASSERT_TRUE(threads.has_start && threads.has_end) << output;
  EXPECT_EQ(test::programs_own(threads.new_at_end()), std::set<std::string>{})
      << test::listed(threads.new_at_end());
}

// With no display there is no window: the trace goes to window_error.log,
// the page opens in the default browser and the message waits on standard
// error until the process is interrupted.
TEST(WindowMode, WithoutADisplayItFallsBackToTheBrowser) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"lang": "en"})");
  auto opened = box.root() / "opened.txt";

  test::OfflineServices offline;
  test::Child app(test::program_path(), {},
                  {{"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""},
                   {"GDK_BACKEND", "x11"},
                   {"PATH", fake_opener(box)},
                   {"ORVN_DATA_DIR", box.data().string()},
                   {"ORVN_PORT", ""},
                   {"ORVN_TEST_THREADS", "1"},
                   {"LANG", "ru_RU.UTF-8"}});

  std::string output;
  const std::string message =
      "Orvane: Orvane has opened in your web browser. Keep this window open while you use the program. Press "
      "OK to "
      "quit.";
  ASSERT_TRUE(test::wait_for(
      [&] {
        output += app.rest_of_output(0.05);
        return output.find(message) != std::string::npos;
      },
      30))
      << output;

  ASSERT_TRUE(test::wait_for([&] { return std::filesystem::exists(opened); }, 10));
  std::string url = box.read("opened.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)\n)"))) << url;

  std::string trace = box.read("data/window_error.log");
  EXPECT_TRUE(std::regex_match(
      trace,
      std::regex(
          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Traceback \(window\): RuntimeError: cannot open the display[^\n]*\n)")))
      << trace;

  // The process waits with its server up for the browser page...
  EXPECT_FALSE(app.wait(0.3));
  EXPECT_EQ(test::raw_get(std::stoi(m[1]), "/api/status").status, 200);
  // ...until it is interrupted, which ends it in order.
  app.signal(SIGINT);
  output += app.rest_of_output(10);
  EXPECT_EQ(app.wait(1), 0) << output;
  auto threads = test::read_thread_report(output);
  ASSERT_TRUE(threads.has_start && threads.has_end) << output;
  EXPECT_EQ(test::programs_own(threads.new_at_end()), std::set<std::string>{}) << output;
}

// Ctrl+C or a termination request while the window is up closes it as the
// user would: the program ends in order, none of its threads left.
TEST(WindowMode, CtrlCOrATerminationRequestEndsTheWindowInOrder) {
  auto xvfb = find_on_path("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display(*xvfb);
  ASSERT_FALSE(display.name().empty()) << "Xvfb gave no display number";
  test::OfflineServices offline;
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    test::Sandbox box;
    box.write("data/settings.json", R"({"lang": "en"})");
    box.write("static/i18n.json", real_table());
    box.write("static/index.html", "<!doctype html><html><body>page</body></html>");
    test::Child app(test::program_path(), {},
                    {{"DISPLAY", display.name()},
                     {"GDK_BACKEND", "x11"},
                     {"WAYLAND_DISPLAY", ""},
                     {"ORVN_DATA_DIR", box.data().string()},
                     {"ORVN_STATIC_DIR", (box.root() / "static").string()},
                     {"ORVN_TEST_THREADS", "1"},
                     {"LANG", "ru_RU.UTF-8"}});
    ASSERT_TRUE(test::wait_for([&] { return window_named(display.name(), "Orvane — trade-up contract scanner") != 0; },
                               60))
        << app.rest_of_output(1);
    app.signal(sig);
    std::string output = app.rest_of_output(20);
    EXPECT_EQ(app.wait(1), 0) << output;
    auto threads = test::read_thread_report(output);
    ASSERT_TRUE(threads.has_start && threads.has_end) << output;
    EXPECT_EQ(test::programs_own(threads.new_at_end()), std::set<std::string>{}) << output;
    EXPECT_FALSE(std::filesystem::exists(box.data() / "window_error.log"));
  }
}

// The web view's process dies while the window is up: the window goes, the
// trace lands in window_error.log, the page opens in the browser and the
// message box (a dialog, as a display exists) holds the process until the
// user dismisses it.
TEST(WindowMode, AWebViewThatFailsWhileRunningFallsBackToTheBrowserAndADialog) {
  auto xvfb = find_on_path("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display(*xvfb);
  ASSERT_FALSE(display.name().empty()) << "Xvfb gave no display number";

  test::Sandbox box;
  box.write("data/settings.json", R"({"lang": "zh"})");
  box.write("static/i18n.json", real_table());
  // The page reports itself loaded through a probe, so the page process is
  // killed only once it has finished starting, however slow the machine.
  test::FakeHttp probe;
  probe.on("/loaded.png", test::Answer{200, "", {{"Content-Type", "image/png"}}});
  box.write("static/index.html", "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>page<script>new Image().src = '" +
                                     probe.url() + "/loaded.png';</script></body></html>");
  test::OfflineServices offline;
  test::Child app(test::program_path(), {},
                  {{"DISPLAY", display.name()},
                   {"GDK_BACKEND", "x11"},
                   {"WAYLAND_DISPLAY", ""},
                   {"PATH", fake_opener(box)},
                   {"ORVN_DATA_DIR", box.data().string()},
                   {"ORVN_STATIC_DIR", (box.root() / "static").string()},
                   {"LANG", "ru_RU.UTF-8"}});

  const std::string title = "Orvane — 汰换合同扫描器";
  ASSERT_TRUE(test::wait_for([&] { return window_named(display.name(), title) != 0; }, 60))
      << app.rest_of_output(1);
  // The page process, once the page has loaded and the process has run for a
  // second: WebKit itself aborts the program when a page process dies before
  // it has finished starting.
  ASSERT_TRUE(test::wait_for([&] { return probe.hits("/loaded.png") > 0; }, 60)) << app.rest_of_output(1);
  pid_t web = 0;
  ASSERT_TRUE(test::wait_for(
      [&] {
        for (const auto& c : children_of(app.pid()))
          if (c.comm.rfind("WebKitWebProces", 0) == 0 && c.age >= 1.0) {
            web = c.pid;
            break;
          }
        return web != 0;
      },
      30));
  ASSERT_EQ(::kill(web, SIGKILL), 0);

  ASSERT_TRUE(test::wait_for([&] { return window_named(display.name(), "Orvane") != 0; }, 30))
      << run_command("DISPLAY=" + display.name() + " xwininfo -root -tree") << app.rest_of_output(1);
  EXPECT_EQ(window_named(display.name(), title), 0u);
  ASSERT_TRUE(test::wait_for([&] { return std::filesystem::exists(box.root() / "opened.txt"); }, 10));
  EXPECT_TRUE(std::regex_match(box.read("opened.txt"), std::regex(R"(http://127\.0\.0\.1:\d+\n)")));
  EXPECT_TRUE(std::regex_match(
      box.read("data/window_error.log"),
      std::regex(R"([-0-9: ]+ Traceback \(window\): RuntimeError: the web view's process crashed\n)")))
      << box.read("data/window_error.log");

  if (find_on_path("import")) {
    auto shot = std::filesystem::path(ORVN_BINARY_DIR) / "tests" / "window" / "window-fallback.png";
    std::filesystem::create_directories(shot.parent_path());
    run_command("DISPLAY=" + display.name() + " import -window root " + shot.string() + " 2>/dev/null");
  }

  // The dialog holds the process; closing it ends the program.
  EXPECT_FALSE(app.wait(0.3));
  ASSERT_TRUE(request_close(display.name(), window_named(display.name(), "Orvane")));
  auto code = app.wait(20);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace orv
