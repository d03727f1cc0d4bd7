// The desktop window on Linux: a GTK 3 window holding a WebKitGTK web view.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/util/errors.h"
#include "core/util/fs.h"
#include "window/window.h"

namespace orv::window {

namespace {

// What ended the event loop: the user closing the window, or a failure.
struct LoopState {
  std::string failure;
};

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "the web view's process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "the web view's process ran out of memory";
    default:
      return "the web view's process ended";
  }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  static_cast<LoopState*>(data)->failure = termination_text(reason);
  gtk_main_quit();
}

void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

// Ctrl+C and termination requests (SIGINT, SIGTERM) while a window, a dialog
// or the wait without a display is up: run on the main loop, they end it as
// the user closing the window does, so the program ends in order. The
// sources go with the object, and with them GLib's handlers.
class InterruptSources {
 public:
  InterruptSources(GSourceFunc on_interrupt, gpointer data)
      : int_(g_unix_signal_add(SIGINT, on_interrupt, data)), term_(g_unix_signal_add(SIGTERM, on_interrupt, data)) {}
  ~InterruptSources() {
    g_source_remove(int_);
    g_source_remove(term_);
  }
  InterruptSources(const InterruptSources&) = delete;
  InterruptSources& operator=(const InterruptSources&) = delete;

 private:
  guint int_, term_;
};

gboolean quit_main(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

void forbid_text_selection(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "* { -webkit-user-select: none; user-select: none; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
}

// The program's names as the desktop sees them: WM_CLASS "orvane", "Orvane",
// which the menu entry's StartupWMClass names. Set before GTK starts.
void set_program_names() {
  g_set_prgname("orvane");
  gdk_set_program_class("Orvane");
}

// The icon sizes laid beside the executable (icons/orvane-<size>.png), for
// the window and every dialog. Missing files are left out; without any, the
// desktop shows its generic icon.
void set_default_icon() {
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    std::filesystem::path file = exe_dir() / "icons" / ("orvane-" + std::to_string(size) + ".png");
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) icons = g_list_append(icons, pixbuf);
  }
  if (icons != nullptr) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

bool start_gtk() {
  set_program_names();
  if (!gtk_init_check(nullptr, nullptr)) return false;
  static bool icon_set = false;
  if (!icon_set) {
    icon_set = true;
    set_default_icon();
  }
  return true;
}

}  // namespace

void run_window(const WindowOptions& options) {
  if (!start_gtk())
    throw AppError("cannot open the display: no graphical session (DISPLAY or WAYLAND_DISPLAY)");
  // Ctrl+C and termination requests from here on, also one that arrives
  // while the window is still being made, end the loop as soon as it runs.
  InterruptSources interrupts(quit_main, nullptr);

  GdkRGBA background;
  if (!gdk_rgba_parse(&background, options.background.c_str()))
    throw AppError("bad window background colour: " + options.background);

  GtkWidget* view_widget = webkit_web_view_new();
  if (view_widget == nullptr || !WEBKIT_IS_WEB_VIEW(view_widget))
    throw AppError("the web view component cannot be created");
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  webkit_web_view_set_background_color(view, &background);
  if (!options.text_selection) forbid_text_selection(view);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The window's own background shows before the page paints.
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: " + options.background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  gtk_container_add(GTK_CONTAINER(win), view_widget);

  LoopState state;
  gulong destroy_id = g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);

  webkit_web_view_load_uri(view, options.url.c_str());
  gtk_widget_show_all(win);
  gtk_main();

  if (!state.failure.empty()) {
    // The loop ended on a failure while the window still stands: take it
    // down before the caller falls back to the browser.
    g_signal_handler_disconnect(win, destroy_id);
    gtk_widget_destroy(win);
    while (gtk_events_pending()) gtk_main_iteration();
    throw AppError(state.failure);
  }
}

namespace {

// A modal dialog of the given kind when a display can be opened; false when
// there is none.
bool show_dialog(GtkMessageType kind, const std::string& text, const std::string& caption) {
  if (!start_gtk()) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  {
    InterruptSources interrupts(
        [](gpointer d) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
          return G_SOURCE_CONTINUE;
        },
        dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
  }
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

void to_stderr(const std::string& text, const std::string& caption) {
  std::string line = caption + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void message_box(const std::string& text, const std::string& caption) {
  if (show_dialog(GTK_MESSAGE_INFO, text, caption)) return;
  // No display to show it on: say it where a terminal can see it, and keep
  // the process (and with it the server the browser page uses) alive until
  // the user interrupts it.
  to_stderr(text, caption);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    InterruptSources interrupts(
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_CONTINUE;
        },
        loop);
    g_main_loop_run(loop);
  }
  g_main_loop_unref(loop);
}

void error_box(const std::string& text, const std::string& caption) {
  if (!show_dialog(GTK_MESSAGE_ERROR, text, caption)) to_stderr(text, caption);
}

}  // namespace orv::window
