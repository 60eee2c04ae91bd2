#include "notifications.h"

#include <cstring>

namespace e2e {
namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

NotificationMonitor::NotificationMonitor() {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    // A connection of its own: once it is a monitor it may only listen.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!connection_) {
    error_ = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return;
  }
  g_dbus_connection_add_filter(connection_, filter, this, nullptr);
  const char* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, kBus, "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
      g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    error_ = error ? error->message : "BecomeMonitor failed";
    if (error) g_error_free(error);
    g_object_unref(connection_);
    connection_ = nullptr;
    return;
  }
  g_variant_unref(reply);
}

NotificationMonitor::~NotificationMonitor() {
  if (!connection_) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

// Runs on GDBus's worker thread. Monitored calls are copies meant for someone else: they are
// taken out of the stream so that GDBus does not try to answer them.
GDBusMessage* NotificationMonitor::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                          gpointer data) {
  if (!incoming) return message;
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  auto* self = static_cast<NotificationMonitor*>(data);
  const char* member = g_dbus_message_get_member(message);
  const char* interface = g_dbus_message_get_interface(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (member && interface && std::strcmp(member, "Notify") == 0 && std::strcmp(interface, kNotifications) == 0 &&
      body && g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *text = nullptr;
    guint32 replaces = 0;
    g_variant_get_child(body, 0, "&s", &app);
    g_variant_get_child(body, 1, "u", &replaces);
    g_variant_get_child(body, 2, "&s", &icon);
    g_variant_get_child(body, 3, "&s", &summary);
    g_variant_get_child(body, 4, "&s", &text);
    std::lock_guard lock(self->mutex_);
    self->seen_.push_back({app, summary, text});
  }
  g_object_unref(message);
  return nullptr;
}

std::vector<SeenNotification> NotificationMonitor::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool NotificationMonitor::wait_for(size_t count, std::chrono::milliseconds timeout) const {
  return run_until([&] { return seen().size() >= count; }, timeout);
}

std::vector<SeenNotification> dunst_history() {
  std::vector<SeenNotification> out;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return out;
  if (GVariant* done = g_dbus_connection_call_sync(bus, kNotifications, kPath, "org.dunstproject.cmd0",
                                                   "NotificationCloseAll", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
    g_variant_unref(done);
  GVariant* reply = g_dbus_connection_call_sync(bus, kNotifications, kPath, "org.dunstproject.cmd0",
                                                "NotificationListHistory", nullptr,
                                                G_VARIANT_TYPE("(aa{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, nullptr);
  if (reply) {
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0, n = g_variant_n_children(list); i < n; ++i) {
      GVariant* entry = g_variant_get_child_value(list, i);
      auto text = [&](const char* key) {
        // dunst wraps each field as a dictionary {"type": ..., "data": ...} or a plain string
        // depending on its version; take the string either way.
        std::string value;
        if (GVariant* v = g_variant_lookup_value(entry, key, nullptr)) {
          if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
            value = g_variant_get_string(v, nullptr);
          } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARDICT)) {
            if (GVariant* data = g_variant_lookup_value(v, "data", G_VARIANT_TYPE_STRING)) {
              value = g_variant_get_string(data, nullptr);
              g_variant_unref(data);
            }
          }
          g_variant_unref(v);
        }
        return value;
      };
      out.push_back({text("appname"), text("summary"), text("body")});
      g_variant_unref(entry);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return out;
}

}  // namespace e2e
