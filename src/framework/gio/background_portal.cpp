// Starting at login from inside a sandbox (Flatpak), through the desktop's Background portal:
// org.freedesktop.portal.Background on org.freedesktop.portal.Desktop, the session bus
// service that acts for sandboxed apps. The sandbox cannot reach the user's autostart folder;
// the portal writes the entry for it, after asking the person when the person has not
// decided yet whether the app may run in the background. At login the entry runs
// `commandline` inside the sandbox (xdg-desktop-portal writes `flatpak run --command=<first>
// <app id> <rest>`), so the command line is this program as the sandbox sees it.
//
// One request is one RequestBackground call; the answer comes later, as the Response signal
// of a Request object whose path a caller can work out before it calls:
// /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being the caller's unique bus
// name without its ':' and with '_' for each '.', TOKEN the handle_token it sent. The item
// listens there before it calls, as portal clients must, so that an answer given at once is
// not missed. Response 0 is an answer; 1 is the person's refusal, after which the portal has
// turned autostart off; both carry `autostart`, whether the app now starts at login. Any
// other response is a failure that changed nothing.
//
// The portal's `version` property is not read first: RequestBackground and every option used
// here are in version 1, and a portal without the interface fails the call itself, so a
// second round trip would tell nothing more.
//
// The portal cannot be asked whether the app starts at login: the item remembers the last
// answer in a file of the app's settings folder (kPortalAnswerFile), and enabled() reads it.
// A change made outside the app (the desktop's settings taking the permission back) is not
// seen until the next request.
//
// A portal that does not answer (nobody owns its name and the bus cannot start one, or the
// portal on the bus has no Background interface, as xdg-desktop-portal has none when no
// backend of the desktop implements it) fails the request, and the item stays offered.
// Whether a portal answers is learnt only by asking it: the bus starts the portal on demand
// (D-Bus activation), so a name that nobody owns now still answers the call. Deciding at
// start-up would hold the first menu on a bus call that can take D-Bus's whole timeout, or
// offer the item and take it away again later; and a sandbox without a portal is a broken
// installation (Flatpak depends on it), where the person is better served by a click that
// visibly does not stick than by an item that silently never works. So the person's click
// asks, and when no portal answers the item goes back to the remembered answer (off, for a
// portal that never answered).
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/command.h"
#include "framework/gio/session_services.h"
#include "framework/settings_file.h"

namespace fw::gio {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kBackground = "org.freedesktop.portal.Background";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kRequestFolder = "/org/freedesktop/portal/desktop/request/";

// Response codes of org.freedesktop.portal.Request.
constexpr guint32 kAnswered = 0;
constexpr guint32 kRefused = 1;  // the person said no, or closed the dialog

// Where the portal's last answer is kept: the app's settings folder (the per-user
// configuration folder and the app's identifier, as AppHandle::app_config_dir has it).
SettingsFile answer_file(const SessionApp* app) {
  const std::string identifier = app ? app->app_identifier() : std::string();
  const char* config = g_get_user_config_dir();
  if (identifier.empty() || !config || !*config) return SettingsFile(std::nullopt);
  return SettingsFile(std::filesystem::path(config) / identifier / kPortalAnswerFile);
}

// The remembered answer; false when there is none, or none that can be read.
bool remembered_answer(const SettingsFile& file) {
  auto text = file.read();
  if (!text) return false;
  const Json doc = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return false;
  auto it = doc.find("autostart");
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

struct Portal : std::enable_shared_from_this<Portal> {
  struct Wish {
    bool enabled = false;
    LoginItem::Done done;
  };
  // What a reply of the portal's method belongs to.
  struct Call {
    std::weak_ptr<Portal> portal;
    guint32 serial = 0;
  };

  std::weak_ptr<SessionApp> app;
  // In the order they were made; the first is the one being asked while `asking`.
  std::deque<Wish> wishes;
  bool asking = false;
  GRef<GDBusConnection> bus;
  // Counts the requests, so that the token is new each time and a late reply to an earlier
  // request is known as such.
  guint32 serial = 0;
  // Where the answer to the request being asked comes, and who listens there.
  std::string request_path;
  guint response_subscription = 0;
  guint owner_subscription = 0;

  ~Portal() { stop_listening(); }

  void add(Wish wish) {
    wishes.push_back(std::move(wish));
    if (std::exchange(asking, true)) return;
    // Never inside set_enabled: the answer, even a failure found at once, comes later.
    run_later([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->ask();
    });
  }

  // Asks the portal for the first wish.
  void ask() {
    const bool enabled = wishes.front().enabled;
    const auto owner = app.lock();
    if (!owner) return finish(base::fail("the application has quit"));
    if (!bus) {
      GUniqueOut<GError> error;
      bus = adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
      if (!bus)
        return finish(
            base::fail(error ? std::string(error->message) : std::string("no session bus")));
    }
    auto program = program_path();
    if (!program) return finish(base::fail(program.error()));

    ++serial;
    const std::string token =
        "tarnwick_login_" + std::to_string(serial) + "_" + std::to_string(g_random_int());
    std::string sender = g_dbus_connection_get_unique_name(bus.get());
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
      if (c == '.') c = '_';
    listen_at(kRequestFolder + sender + "/" + token);

    const std::string display_name = owner->app_display_name();
    const std::string name = display_name.empty() ? owner->app_identifier() : display_name;
    // What the portal's dialog tells the person, when it asks.
    const std::string reason =
        enabled ? name + " starts when you log in, without a window, so that your reminders arrive."
                : name + " keeps running with its window closed, so that your reminders arrive.";
    const char* commandline[] = {program->c_str(), "--background", nullptr};
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
    g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(enabled));
    g_variant_builder_add(&options, "{sv}", "commandline", g_variant_new_strv(commandline, -1));
    // Activated over D-Bus, the app would be asked to show its window (a launch), not to start
    // in the background.
    g_variant_builder_add(&options, "{sv}", "dbus-activatable", g_variant_new_boolean(FALSE));
    // No parent window: the session services know no window identifiers; the portal then
    // shows its dialog on its own.
    g_dbus_connection_call(bus.get(), kPortal, kPortalPath, kBackground, "RequestBackground",
                           g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_reply,
                           new Call{weak_from_this(), serial});
  }

  // Listens for the answer at `path`, and for the portal leaving the bus before it answers.
  void listen_at(const std::string& path) {
    stop_listening();
    request_path = path;
    response_subscription = g_dbus_connection_signal_subscribe(
        bus.get(), kPortal, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_response, new Call{weak_from_this(), serial},
        [](gpointer p) { delete static_cast<Call*>(p); });
    owner_subscription = g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kPortal, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
        new Call{weak_from_this(), serial}, [](gpointer p) { delete static_cast<Call*>(p); });
  }

  void stop_listening() {
    if (!bus) return;
    if (response_subscription)
      g_dbus_connection_signal_unsubscribe(bus.get(), std::exchange(response_subscription, 0));
    if (owner_subscription)
      g_dbus_connection_signal_unsubscribe(bus.get(), std::exchange(owner_subscription, 0));
  }

  // Whether `call` is about the request being asked now.
  static std::shared_ptr<Portal> current(const Call& call) {
    auto self = call.portal.lock();
    if (!self || !self->asking || self->serial != call.serial || !self->response_subscription)
      return nullptr;
    return self;
  }

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Call> call(static_cast<Call*>(data));
    GUniqueOut<GError> error;
    auto reply =
        adopt_gref(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    auto self = current(*call);
    if (!self) return;
    if (!reply)
      return self->finish(
          base::fail("the desktop's Background portal did not answer: " +
                     (error ? std::string(error->message) : std::string("no reply"))));
    // Portals older than the predictable request paths answer at a path of their own choosing.
    const char* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    if (self->request_path != handle) self->listen_at(handle);
  }

  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
    auto self = current(*static_cast<Call*>(data));
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    gboolean autostart = FALSE;
    const bool answered = response == kAnswered || response == kRefused;
    if (answered) g_variant_lookup(results, "autostart", "b", &autostart);
    g_variant_unref(results);
    if (!answered)
      return self->finish(
          base::fail("the desktop's Background portal could not change whether the app starts "
                     "at login"));
    // An answer that cannot be kept is still the truth now; the next start then shows the
    // answer kept before it, and the menu has nowhere to say so.
    (void)answer_file(self->app.lock().get())
        .write(Json{{"autostart", static_cast<bool>(autostart)}}.dump(2) + "\n");
    self->finish(static_cast<bool>(autostart));
  }

  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer data) {
    auto self = current(*static_cast<Call*>(data));
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* old_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, &old_owner, nullptr);
    // The portal that has the request left the bus (or was replaced): no answer will come.
    // A portal that the call itself starts comes from nobody and is fine.
    if (old_owner && *old_owner)
      self->finish(base::fail("the desktop's Background portal went away before it answered"));
  }

  // Hands the first wish its outcome, then asks for the next one.
  void finish(base::Result<bool> outcome) {
    const auto keep = shared_from_this();
    stop_listening();
    Wish wish = std::move(wishes.front());
    wishes.pop_front();
    wish.done(std::move(outcome));  // may add wishes
    if (wishes.empty())
      asking = false;
    else
      ask();
  }
};

class PortalLoginItem final : public LoginItem {
 public:
  explicit PortalLoginItem(std::weak_ptr<SessionApp> app) : portal_(std::make_shared<Portal>()) {
    portal_->app = std::move(app);
  }

  bool enabled() const override {
    return remembered_answer(answer_file(portal_->app.lock().get()));
  }

  void set_enabled(bool enabled, Done done) override {
    portal_->add(Portal::Wish{enabled, std::move(done)});
  }

 private:
  std::shared_ptr<Portal> portal_;
};

}  // namespace

std::unique_ptr<LoginItem> make_portal_login_item(std::weak_ptr<SessionApp> app) {
  return std::make_unique<PortalLoginItem>(std::move(app));
}

}  // namespace fw::gio
