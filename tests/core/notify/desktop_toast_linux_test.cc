// The Linux toast on a private session bus of its own: a D-Bus daemon for
// this test alone, a stand-in notification server on it, and dbus-monitor
// watching what crosses the bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/notify/channels.h"
#include "core/notify/desktop.h"
#include "core/util/errors.h"
#include "support/process.h"
#include "support/wait.h"

namespace orv::notify {
namespace {

constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification server on the bus, answering on a thread of its own.
class NotificationServer {
 public:
  struct Shown {
    std::string app, summary, body;
  };

  explicit NotificationServer(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex started;
    started.lock();
    thread_ = std::thread([this, address, &started] {
      g_main_context_push_thread_default(context_);
      GError* error = nullptr;
      conn_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (conn_) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable = {&NotificationServer::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", info->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      if (error) g_error_free(error);
      started.unlock();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    started.lock();
    started.unlock();
  }
  ~NotificationServer() {
    g_main_loop_quit(loop_);
    thread_.join();
    if (conn_) g_object_unref(conn_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> g(mu_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* call, gpointer self_ptr) {
    auto* self = static_cast<NotificationServer*>(self_ptr);
    std::string m = method;
    if (m == "Notify") {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                    nullptr);
      std::lock_guard<std::mutex> g(self->mu_);
      self->shown_.push_back({app, summary, body});
      g_dbus_method_invocation_return_value(call,
                                            g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
    } else if (m == "GetCapabilities") {
      const gchar* caps[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(call,
                                            g_variant_new("(ssss)", "stand-in", "orvane-tests", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* conn_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Shown> shown_;
};

TEST(LinuxToast, ANoticeReachesTheDesktopsNotificationServerOverTheSessionBus) {
  test::Child bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  auto address = bus.read_line(10);
  ASSERT_TRUE(address && !address->empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  test::Child monitor("/usr/bin/dbus-monitor",
                      {"--address", *address, "interface='org.freedesktop.Notifications'"});
  ASSERT_TRUE(monitor.read_line(10)) << "dbus-monitor did not start";

  // No notification server on the bus yet.
  try {
    system_desktop().toast("Проверка", "x");
    ADD_FAILURE() << "shown without a notification server";
  } catch (const NotifyError& e) {
    EXPECT_EQ(std::string(e.what()),
              "этот рабочий стол не показывает уведомления (нет службы уведомлений), а Telegram, если он подключён, их "
              "получает");
  }

  NotificationServer server(*address);
  windows_toast("✅ Можно продавать скин из контракта",
                "Выпало: ★ Нож & <Перчатки>\nВложено: 925 ₽\n\nПродать: "
                "https://x/?a=1");
  ASSERT_EQ(server.shown().size(), 1u);
  NotificationServer::Shown s = server.shown()[0];
  EXPECT_EQ(s.app, "Orvane");
  EXPECT_EQ(s.summary, "✅ Можно продавать скин из контракта");
  // The body is markup to the server: the texts arrive escaped, the link line left out.
  EXPECT_EQ(s.body, "Выпало: ★ Нож &amp; &lt;Перчатки&gt;\nВложено: 925 ₽");

  std::string seen;
  EXPECT_TRUE(test::wait_for(
      [&] {
        while (auto line = monitor.read_line(0.05)) seen += *line + "\n";
        return seen.find("string \"✅ Можно продавать скин из контракта\"") != std::string::npos;
      },
      10))
      << seen;
  EXPECT_NE(seen.find("member=Notify"), std::string::npos) << seen;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace orv::notify
