/*
 * Plays the desktop's part on the session bus, over connections separate from the app's. BusClient
 * starts a call asynchronously and runs the main loop until on_reply has filed the outcome in a
 * heap-allocated Pending. StandInWatcher exports its object, requests its name through such a
 * call, and then records the registrations that come in. LauncherListener records broadcast
 * signals in the same manner. What they record arrives through callbacks, so a test sees nothing
 * new until the main loop runs, which the wait functions do.
 */
#include "desktop_bus.h"

namespace e2e {
namespace {

using fw::gio::adopt_gref;
using fw::gio::GChars;
using fw::gio::GRef;
using fw::gio::GUniqueOut;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

// Outcome of one call, written by on_reply and read by BusClient::call. `done` is a flag of its
// own because a failed call leaves `reply` empty, just like one still under way.
struct Pending {
  bool done = false;
  GRef<GVariant> reply;
  std::string error;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto& pending = *static_cast<Pending*>(data);
  GUniqueOut<GError> error;
  // The finish function hands over a full reference, or null with `error` set, so the result is
  // adopted and not referenced again.
  pending.reply =
      adopt_gref(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (error) pending.error = error->message;
  pending.done = true;
}

}  // namespace

BusClient::BusClient() {
  GUniqueOut<GError> error;
  GChars address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) return;
  // A private connection, unlike the shared one from g_bus_get_sync, has its own unique name and
  // can be closed without cutting off other users in the process. The message-bus flag makes GDBus
  // say Hello to the bus, which assigns that name. On failure connection_ stays empty and ok() is
  // false.
  connection_ = adopt_gref(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
}

GRef<GVariant> BusClient::call(const std::string& destination, const char* path,
                               const char* interface, const char* method, GVariant* parameters,
                               std::string* error) {
  // Lives on the heap past a timeout, since the reply may still come.
  auto* pending = new Pending;
  // The call takes over a floating `parameters`. After 5000 ms without an answer GDBus ends it
  // with an error, which reaches on_reply like any other failure.
  g_dbus_connection_call(connection_.get(), destination.c_str(), path, interface, method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_reply,
                         pending);
  run_until([&] { return pending->done; });
  GRef<GVariant> reply;
  if (pending->done) {
    reply = std::move(pending->reply);
    // Assigned on success too, so text left in the caller's string from an earlier call is
    // cleared.
    if (error) *error = pending->error;
    delete pending;
  } else if (error) {
    *error = "no answer";
  }
  return reply;
}

GRef<GVariant> BusClient::property(const std::string& destination, const char* path,
                                   const char* interface, const char* name) {
  auto reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface, name));
  if (!reply) return {};
  GVariant* value = nullptr;
  // Get wraps its answer as "(v)"; reading it unboxes the inner value and returns a new reference,
  // which adopt_gref then owns.
  g_variant_get(reply.get(), "(v)", &value);
  return adopt_gref(value);
}

StandInWatcher::StandInWatcher() {
  if (!bus_.ok()) return;
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  registration_ =
      g_dbus_connection_register_object(bus_.connection(), "/StatusNotifierWatcher",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
  // The name is taken last, once there is something to answer under it.
  auto reply = bus_.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", g_variant_new("(su)", kWatcher, 0u));
  guint32 result = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &result);
  // With flags 0 a name that is already taken puts the request in a queue and gives another code.
  // That, or no reply at all (result still 0), leaves ok() false.
  owns_name_ = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
}

StandInWatcher::~StandInWatcher() {
  // The registration carries `this` as its callback data, so it is removed before the members go.
  if (registration_) g_dbus_connection_unregister_object(bus_.connection(), registration_);
  // Closing the connection gives the name back, as a tray that quits would.
  if (bus_.ok()) g_dbus_connection_close_sync(bus_.connection(), nullptr, nullptr);
}

bool StandInWatcher::wait_for_item(std::chrono::milliseconds timeout) const {
  return run_until([&] { return !items_.empty(); }, timeout);
}

void StandInWatcher::on_method_call(GDBusConnection*, const char* sender, const char*, const char*,
                                    const char* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<StandInWatcher*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    // GDBus checks the arguments against the interface XML before calling the handler, so the
    // format fits. The string is borrowed from `parameters`; items_ keeps a copy.
    g_variant_get(parameters, "(&s)", &service);
    // As the desktops' watchers read it: a path means the item is at that path of the sender.
    self.items_.emplace_back(service[0] == '/' ? sender : service);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

LauncherListener::LauncherListener() {
  if (!bus_.ok()) return;
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_.connection(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        auto& self = *static_cast<LauncherListener*>(data);
        // Any peer can emit this signal with any arguments, and g_variant_get requires a matching
        // type, so others are dropped here.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
        const char* uri = nullptr;
        GVariant* props = nullptr;
        // `uri` is borrowed from `parameters`, while `props` is a new reference that has to be
        // released below.
        g_variant_get(parameters, "(&s@a{sv})", &uri, &props);
        LauncherUpdate update{uri, {}, {}};
        gint64 count = 0;
        gboolean visible = FALSE;
        // A key that is absent or of another type leaves its optional empty, which keeps "not
        // sent" apart from 0 or false.
        if (g_variant_lookup(props, "count", "x", &count)) update.count = count;
        if (g_variant_lookup(props, "count-visible", "b", &visible)) update.count_visible = visible;
        g_variant_unref(props);
        self.updates_.push_back(std::move(update));
      },
      this, nullptr);
}

LauncherListener::~LauncherListener() {
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.connection(), subscription_);
}

// The count runs from the listener's construction, as updates_ is never cleared: a second update
// is awaited with wait_for(2).
bool LauncherListener::wait_for(size_t count, std::chrono::milliseconds timeout) const {
  return run_until([&] { return updates_.size() >= count; }, timeout);
}

}  // namespace e2e
