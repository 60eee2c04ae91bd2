// Notifications through the freedesktop notification service on the session bus. Every
// step is an asynchronous D-Bus call, so a slow, busy or missing service never holds up the
// main thread; the page learns the outcome when the service answers.
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "framework/gio/session_services.h"
#include "framework/notification_budget.h"

namespace fw::gio {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A service that has not answered by then is taken to have failed, which frees the call's
// place among those in flight.
constexpr int kCallTimeoutMs = 10000;
constexpr const char* kBusy =
    "the notification service has not answered the earlier notifications yet; this one was not "
    "shown";

struct Service;

// One notification on its way, from show() to the service's answer.
struct Call {
  std::shared_ptr<Service> service;
  std::string title;
  std::string body;
  Notifier::Done done;
  std::function<void()> on_clicked;

  void finish(base::Status outcome);
};

// What the notifier and its calls in flight share; it lives as long as either.
struct Service : std::enable_shared_from_this<Service> {
  std::string app_name;
  std::weak_ptr<SessionApp> app;
  int in_flight = 0;
  // The session bus once it is reached; calls made before wait here, in order, so that the
  // service gets the notifications in the order they were asked for.
  GRef<GDBusConnection> connection;
  bool connecting = false;
  std::deque<std::unique_ptr<Call>> waiting;
  guint subscription = 0;
  // Ids of the notifications this process sent that the service has not closed yet: a
  // click is ours only when it names one of them.
  std::unordered_set<guint32> ours;
  // Activation tokens the service sent for our notifications, by id: it sends one just
  // before the click (ActionInvoked) that it belongs to.
  std::unordered_map<guint32, std::string> tokens;
  // What a click on each of them does besides bringing the app forward.
  std::unordered_map<guint32, std::function<void()>> clicks;

  ~Service() {
    if (subscription) g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
  }

  void show(std::unique_ptr<Call> call);
  static void on_bus(GObject*, GAsyncResult* result, gpointer data);
  void send(std::unique_ptr<Call> call);
  static void on_reply(GObject* source, GAsyncResult* result, gpointer data);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data);
  void listen(GDBusConnection* bus);
  GVariant* notify_parameters(const std::string& title, const std::string& body) const;
};

void Call::finish(base::Status outcome) {
  --service->in_flight;
  done(std::move(outcome));
}

void Service::show(std::unique_ptr<Call> call) {
  if (connection && !g_dbus_connection_is_closed(connection.get())) return send(std::move(call));
  waiting.push_back(std::move(call));
  if (std::exchange(connecting, true)) return;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new std::shared_ptr<Service>(shared_from_this()));
}

void Service::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Service>> holder(
      static_cast<std::shared_ptr<Service>*>(data));
  Service& self = **holder;
  self.connecting = false;
  GUniqueOut<GError> error;
  auto bus = adopt_gref(g_bus_get_finish(result, error.out()));
  std::deque<std::unique_ptr<Call>> calls = std::exchange(self.waiting, {});
  if (!bus) {
    const std::string text = error ? std::string(error->message) : std::string("no session bus");
    for (auto& call : calls) call->finish(base::fail(text));
    return;
  }
  self.listen(bus.get());
  for (auto& call : calls) self.send(std::move(call));
}

void Service::send(std::unique_ptr<Call> call) {
  g_dbus_connection_call(connection.get(), kService, kPath, kInterface, "Notify",
                         notify_parameters(call->title, call->body), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_reply, call.get());
  (void)call.release();  // on_reply owns it now
}

void Service::on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Call> call(static_cast<Call*>(data));
  GUniqueOut<GError> error;
  auto reply =
      adopt_gref(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (!reply)
    return call->finish(base::fail(error ? std::string(error->message)
                                         : std::string("the notification was not shown")));
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  call->service->ours.insert(id);
  if (call->on_clicked) call->service->clicks[id] = std::move(call->on_clicked);
  call->finish({});
}

// Hears the service's signals on `bus` from now on.
void Service::listen(GDBusConnection* bus) {
  if (connection.get() == bus) return;
  // A new connection (the old one was lost): ids from before mean nothing on it.
  if (subscription) g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
  ours.clear();
  tokens.clear();
  clicks.clear();
  connection = GRef<GDBusConnection>(bus);
  subscription = g_dbus_connection_signal_subscribe(
      bus, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
      new std::weak_ptr<Service>(weak_from_this()),
      [](gpointer data) { delete static_cast<std::weak_ptr<Service>*>(data); });
}

void Service::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data) {
  auto self = static_cast<std::weak_ptr<Service>*>(data)->lock();
  if (!self) return;
  guint32 id = 0;
  if (std::strcmp(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // A click on the notification (its default action) shows what the caller asked for (the
    // page that sent it) and brings the app's window to the front.
    std::string token;
    if (auto it = self->tokens.find(id); it != self->tokens.end()) token = std::move(it->second);
    self->tokens.erase(id);
    if (self->ours.contains(id) && std::strcmp(action, "default") == 0) {
      std::function<void()> clicked;
      if (auto it = self->clicks.find(id); it != self->clicks.end()) clicked = it->second;
      if (clicked) clicked();
      if (auto app = self->app.lock()) app->bring_forward(token);
    }
  } else if (std::strcmp(signal, "ActivationToken") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // Without it a Wayland compositor would not let the window take the focus.
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (self->ours.contains(id)) self->tokens[id] = token;
  } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->ours.erase(id);
    self->tokens.erase(id);
    self->clicks.erase(id);
  }
}

// The Notify call's arguments: no icon, the default action, the service's own timeout.
GVariant* Service::notify_parameters(const std::string& title, const std::string& body) const {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(getpid()));
  // Lets the desktop show the app's name and icon from its desktop entry.
  const auto owner = app.lock();
  if (const std::string identifier = owner ? owner->app_identifier() : std::string();
      !identifier.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(identifier.c_str()));
  const char* actions[] = {"default", "Open", nullptr};
  return g_variant_new("(susss^asa{sv}i)", app_name.c_str(), 0u, "", title.c_str(), body.c_str(),
                       actions, &hints, -1);
}

class DBusNotifier final : public Notifier {
 public:
  DBusNotifier(const std::string& app_name, std::weak_ptr<SessionApp> app)
      : service_(std::make_shared<Service>()) {
    const char* fallback = g_get_application_name();
    service_->app_name = !app_name.empty() ? app_name : std::string(fallback ? fallback : "");
    service_->app = std::move(app);
  }

  void show(std::string_view title, std::string_view body, Done done,
            std::function<void()> on_clicked) override {
    // Calls beyond this wait nowhere: a flood would only grow the bus's queue and the time
    // until the service answers anything.
    if (service_->in_flight >= kNotificationLimits.in_flight)
      return run_later([done = std::move(done)] { done(base::fail(kBusy)); });
    ++service_->in_flight;
    service_->show(std::make_unique<Call>(Call{service_, std::string(title), std::string(body),
                                               std::move(done), std::move(on_clicked)}));
  }

 private:
  std::shared_ptr<Service> service_;
};

}  // namespace

std::unique_ptr<Notifier> make_notifier(const std::string& app_name,
                                        std::weak_ptr<SessionApp> app) {
  return std::make_unique<DBusNotifier>(app_name, std::move(app));
}

}  // namespace fw::gio
