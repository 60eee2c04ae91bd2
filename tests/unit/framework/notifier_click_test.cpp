// A click on one of the app's notifications brings the app forward, with the activation token
// that the notification service sent for that very notification, so that a Wayland compositor
// lets the window take the focus.
//
// The notification daemon of the test sessions (dunst) sends no activation tokens, so the
// service here is a stand-in of our own on a private bus of a real dbus-daemon (GTestDBus):
// it numbers the notifications it is given and sends the signals a desktop's service sends
// on a click.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/gio/session_services.h"

namespace fw::gio {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

bool run_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

GRef<GDBusConnection> connect_to(const char* address) {
  return adopt_gref(g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

// One signal of the notification service; both kinds carry a notification's id and a text (the
// token, or the action that was invoked).
struct Sent {
  const char* signal;  // "ActivationToken" or "ActionInvoked"
  guint32 id;
  const char* text;
};

// Sends the service's signals from `bus`, then waits until the bus daemon has taken them in:
// its answer to a call comes after everything the connection sent before.
void send_signals(GDBusConnection* bus, const std::vector<Sent>& signals) {
  for (const Sent& sent : signals)
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kName, sent.signal,
                                  g_variant_new("(us)", sent.id, sent.text), nullptr);
  auto reply = adopt_gref(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  ASSERT_TRUE(reply);
}

// The notification service: owns the name, answers Notify with a fresh id.
class StandInService {
 public:
  explicit StandInService(const char* address) : bus_(connect_to(address)) {
    if (!bus_) return;
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
        "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), kPath, node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    auto reply = adopt_gref(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    guint32 answer = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &answer);
    owns_name_ = answer == 1;  // the primary owner
  }
  ~StandInService() {
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }

  bool ok() const { return registration_ != 0 && owns_name_; }
  GDBusConnection* bus() const { return bus_.get(); }
  guint32 last_id() const { return last_id_; }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInService*>(data);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++self->last_id_));
  }

  GRef<GDBusConnection> bus_;
  guint registration_ = 0;
  bool owns_name_ = false;
  guint32 last_id_ = 0;
};

// The app, as far as the notifier sees it: it records each time it is brought forward.
struct RecordingApp : SessionApp {
  std::string app_identifier() const override { return "app.tarnwick.desktop"; }
  std::string app_display_name() const override { return "tarnwick"; }
  void bring_forward(const std::string& activation_token) override {
    raised_with.push_back(activation_token);
  }
  void choose_menu_item(const MenuItem&) override {}

  std::vector<std::string> raised_with;
};

class NotifierClickTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  static GTestDBus* bus_;
};
GTestDBus* NotifierClickTest::bus_ = nullptr;

TEST_F(NotifierClickTest, AClickRaisesTheAppWithTheTokenSentForThatNotificationAlone) {
  enum class From { Service, Impostor };
  constexpr guint32 kOther = 1000;  // added to the app's id: another program's notification
  struct Case {
    const char* what;
    From from;
    // The signals sent for the app's notification (ids relative to it), before the click
    // that ends the case.
    std::vector<Sent> signals;
    std::vector<std::string> raised_with;
  };
  const std::vector<Case> cases = {
      {"the token, then the click",
       From::Service,
       {{"ActivationToken", 0, "token-1"}, {"ActionInvoked", 0, "default"}},
       {"token-1"}},
      {"a click without a token", From::Service, {{"ActionInvoked", 0, "default"}}, {""}},
      {"another notification's token",
       From::Service,
       {{"ActivationToken", kOther, "not-ours"}, {"ActionInvoked", 0, "default"}},
       {""}},
      {"a click on a notification of another program",
       From::Service,
       {{"ActivationToken", kOther, "theirs"}, {"ActionInvoked", kOther, "default"}},
       {}},
      {"an action that is not the click",
       From::Service,
       {{"ActivationToken", 0, "token-2"}, {"ActionInvoked", 0, "reply"}},
       {}},
      // Anyone on the bus can send these signals; only the service's own count.
      {"signals from a program that is not the service",
       From::Impostor,
       {{"ActivationToken", 0, "forged"}, {"ActionInvoked", 0, "default"}},
       {}},
  };

  const char* address = g_test_dbus_get_bus_address(bus_);
  StandInService service(address);
  ASSERT_TRUE(service.ok());
  GRef<GDBusConnection> impostor = connect_to(address);
  ASSERT_TRUE(impostor);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = std::make_shared<RecordingApp>();
    {
      auto notifier = make_notifier("tarnwick", app);
      std::optional<base::Status> shown;
      notifier->show("Reminder", "Water the plants", [&](base::Status s) { shown = s; });
      ASSERT_TRUE(run_until([&] { return shown.has_value(); }));
      ASSERT_TRUE(shown->has_value()) << shown->error();
      const guint32 id = service.last_id();

      std::vector<Sent> signals = c.signals;
      for (Sent& sent : signals) sent.id += id;
      send_signals(c.from == From::Service ? service.bus() : impostor.get(), signals);
      // Then a click the app surely hears, with a token of its own: once it is heard, so is
      // everything the case sent before it.
      send_signals(service.bus(),
                   {{"ActivationToken", id, "last"}, {"ActionInvoked", id, "default"}});
      ASSERT_TRUE(run_until(
          [&] { return !app->raised_with.empty() && app->raised_with.back() == "last"; }));
    }
    std::vector<std::string> expected = c.raised_with;
    expected.push_back("last");
    EXPECT_EQ(app->raised_with, expected);
  }
}

}  // namespace
}  // namespace fw::gio
