/*
 * Records the Notify calls that pass over the session bus and reads dunst's own list of what it
 * showed. The monitor's constructor opens a private connection, puts a filter on it and turns it
 * into a bus monitor; from then on GDBus's worker thread runs the filter, which appends to a list
 * that the test reads under the same mutex. Waiting means checking that list again and again, and
 * catch_up() sends a marker call through the bus to learn that earlier calls have arrived.
 * dunst_history() works apart from the monitor, over the shared connection.
 */
#include "notifications.h"

#include <algorithm>
#include <cstring>

#include "gtk_refs.h"

namespace e2e {
namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

using fw::gio::adopt_gref;
using fw::gio::GChars;
using fw::gio::GRef;
using fw::gio::GUniqueOut;

}  // namespace

// Each failure returns early with a text in error_ and connection_ still null, which is what ok()
// tests.
NotificationMonitor::NotificationMonitor() {
  GUniqueOut<GError> error;
  GChars address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  GRef<GDBusConnection> connection;
  if (address) {
    // A connection of its own: once it is a monitor it may only listen.
    connection = adopt_gref(g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
  }
  if (!connection) {
    error_ = error ? error->message : "no session bus";
    return;
  }
  // The filter goes in before BecomeMonitor, so that no monitored call can arrive ahead of it. It
  // is given a bare pointer to this object.
  g_dbus_connection_add_filter(connection.get(), filter, this, nullptr);
  const char* rules[] = {
      "type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  auto reply = adopt_gref(g_dbus_connection_call_sync(
      connection.get(), kBus, "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
      "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, error.out()));
  if (!reply) {
    error_ = error ? error->message : "BecomeMonitor failed";
    return;
  }
  // Stored only after the bus has agreed, so ok() means that monitoring has begun.
  connection_ = std::move(connection);
}

NotificationMonitor::~NotificationMonitor() {
  if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

// Runs on GDBus's worker thread. Monitored calls are copies meant for someone else: they are
// taken out of the stream so that GDBus does not try to answer them.
GDBusMessage* NotificationMonitor::filter(GDBusConnection*, GDBusMessage* message,
                                          gboolean incoming, gpointer data) {
  // The constructor's own BecomeMonitor request passes through here on its way out; returning the
  // message lets it be sent.
  if (!incoming) return message;
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  // Replies must go on to GDBus: without its answer the constructor's synchronous call would wait
  // until it timed out.
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  auto* self = static_cast<NotificationMonitor*>(data);
  const char* member = g_dbus_message_get_member(message);
  const char* interface = g_dbus_message_get_interface(message);
  GVariant* body = g_dbus_message_get_body(message);
  // The body's type is checked before its children are read, since g_variant_get_child needs a
  // format that fits the value.
  if (member && interface && std::strcmp(member, "Notify") == 0 &&
      std::strcmp(interface, kNotifications) == 0 && body &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *text = nullptr;
    guint32 replaces = 0;
    g_variant_get_child(body, 0, "&s", &app);
    g_variant_get_child(body, 1, "u", &replaces);
    g_variant_get_child(body, 2, "&s", &icon);
    g_variant_get_child(body, 3, "&s", &summary);
    g_variant_get_child(body, 4, "&s", &text);
    // The "&s" strings point into the message body, so they are copied here, before the message is
    // released below.
    SeenNotification seen{app, summary, text, {}, {}};
    auto actions = adopt_gref(g_variant_get_child_value(body, 5));
    for (gsize i = 0, n = g_variant_n_children(actions.get()); i < n; ++i) {
      auto action = adopt_gref(g_variant_get_child_value(actions.get(), i));
      seen.actions.emplace_back(g_variant_get_string(action.get(), nullptr));
    }
    auto hints = adopt_gref(g_variant_get_child_value(body, 6));
    // A hint of another type than string is not found by this lookup and leaves desktop_entry
    // empty.
    if (auto entry =
            adopt_gref(g_variant_lookup_value(hints.get(), "desktop-entry", G_VARIANT_TYPE_STRING)))
      seen.desktop_entry = g_variant_get_string(entry.get(), nullptr);
    std::lock_guard lock(self->mutex_);
    self->seen_.push_back(std::move(seen));
  }
  // The filter owns the message it is given and returns the one to go on with: none.
  (void)adopt_gref(message);
  return nullptr;
}

// Returns a copy, so the caller can walk it while the worker thread goes on appending.
std::vector<SeenNotification> NotificationMonitor::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Counts from the monitor's start, not from this call: with two already seen, a count of 2 is met
// and waiting for one more takes 3.
bool NotificationMonitor::wait_for(size_t count, std::chrono::milliseconds timeout) const {
  return run_until([&] { return seen().size() >= count; }, timeout);
}

// `timeout` covers only the wait for the marker to show up in seen_; the call to the daemon before
// it has a limit of 5000 ms of its own.
bool NotificationMonitor::catch_up(std::chrono::milliseconds timeout) {
  static constexpr const char* kMarker = "tarnwick-e2e-monitor-marker";
  GUniqueOut<GError> error;
  GChars address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) return false;
  // A connection of its own, so that the call is not queued behind the app's on the shared one.
  auto connection = adopt_gref(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!connection) return false;
  const char* no_actions[] = {nullptr};
  // The null passed for a{sv} makes an empty hints dictionary. The daemon receives the marker as a
  // real notification; only seen_ is cleared of it afterwards.
  auto reply = adopt_gref(g_dbus_connection_call_sync(
      connection.get(), kNotifications, kPath, kNotifications, "Notify",
      g_variant_new("(susss^asa{sv}i)", kMarker, 0u, "", "marker", "", no_actions, nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (!reply) return false;
  // Locks anew for each check, so that the filter can get the mutex in between and append the
  // marker.
  auto marked = [&] {
    std::lock_guard lock(mutex_);
    return std::any_of(seen_.begin(), seen_.end(),
                       [](const SeenNotification& n) { return n.app_name == kMarker; });
  };
  if (!run_until(marked, timeout)) return false;
  std::lock_guard lock(mutex_);
  std::erase_if(seen_, [](const SeenNotification& n) { return n.app_name == kMarker; });
  return true;
}

// An empty result can mean an empty history, no bus, or a daemon that did not answer in the
// expected form.
std::vector<SeenNotification> dunst_history() {
  std::vector<SeenNotification> out;
  auto bus = adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return out;
  // Only its effect matters, not its reply.
  (void)adopt_gref(g_dbus_connection_call_sync(
      bus.get(), kNotifications, kPath, "org.dunstproject.cmd0", "NotificationCloseAll", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  auto reply = adopt_gref(g_dbus_connection_call_sync(
      bus.get(), kNotifications, kPath, "org.dunstproject.cmd0", "NotificationListHistory", nullptr,
      G_VARIANT_TYPE("(aa{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  if (!reply) return out;
  auto list = adopt_gref(g_variant_get_child_value(reply.get(), 0));
  for (gsize i = 0, n = g_variant_n_children(list.get()); i < n; ++i) {
    auto entry = adopt_gref(g_variant_get_child_value(list.get(), i));
    // Gives an empty string when the key is missing or its value has neither of the two forms. A
    // summary stored as "Hi" and one stored as {"data": "Hi"} both come out as "Hi".
    auto text = [&](const char* key) {
      // dunst wraps each field as a dictionary {"type": ..., "data": ...} or a plain string
      // depending on its version; take the string either way.
      std::string value;
      auto v = adopt_gref(g_variant_lookup_value(entry.get(), key, nullptr));
      if (!v) return value;
      if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) {
        value = g_variant_get_string(v.get(), nullptr);
      } else if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARDICT)) {
        if (auto data = adopt_gref(g_variant_lookup_value(v.get(), "data", G_VARIANT_TYPE_STRING)))
          value = g_variant_get_string(data.get(), nullptr);
      }
      return value;
    };
    out.push_back({text("appname"), text("summary"), text("body"), {}, {}});
  }
  return out;
}

}  // namespace e2e
