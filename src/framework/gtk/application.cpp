// The one application object: a GtkApplication named by the app's identifier. It gives one
// app per user session (a later launch finds the first on the session bus, asks it to
// activate and leaves), activation from outside (a second launch, the desktop's launcher),
// the actions behind the menus with their shortcuts, and the windows. Without a session bus
// GApplication gives no uniqueness, and the process simply runs on its own.
#include <cstdlib>
#include <utility>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

using WeakBackend = std::weak_ptr<Backend>;

// GtkApplication with the activation token carried both ways: a later launch sends its
// launcher's token with the activation, and the running process (or the desktop's launcher,
// which activates over D-Bus) has it read before the activation is handled. GTK 3 sends
// none itself, so on Wayland the running window could not take the focus.
struct TokenApplication {
  GtkApplication parent;
  WeakBackend* backend;
};
struct TokenApplicationClass {
  GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(TokenApplication, token_application, GTK_TYPE_APPLICATION)

std::shared_ptr<Backend> backend_of(GApplication* application) {
  auto* self = reinterpret_cast<TokenApplication*>(application);
  return self->backend ? self->backend->lock() : nullptr;
}

// The activation also says whether the launch was one in the background (at login, say),
// which leaves the running app as it is instead of showing its window.
constexpr const char* kBackgroundLaunchKey = "tarnwick-background-launch";

void token_application_add_platform_data(GApplication* application, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(token_application_parent_class)->add_platform_data(application, builder);
  auto backend = backend_of(application);
  if (!backend) return;
  if (backend->background_launch)
    g_variant_builder_add(builder, "{sv}", kBackgroundLaunchKey, g_variant_new_boolean(TRUE));
  if (backend->launch_activation_token.empty()) return;
  // Both names: "activation-token" is the one of the desktops' launchers, and GTK reads the
  // other.
  const char* token = backend->launch_activation_token.c_str();
  g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
  g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(token));
}

void token_application_before_emit(GApplication* application, GVariant* platform_data) {
  G_APPLICATION_CLASS(token_application_parent_class)->before_emit(application, platform_data);
  auto backend = backend_of(application);
  if (!backend) return;
  const char* token = nullptr;
  if (!g_variant_lookup(platform_data, "activation-token", "&s", &token))
    g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token);
  backend->received_activation_token = token ? token : "";
  gboolean background = FALSE;
  backend->received_background_launch =
      g_variant_lookup(platform_data, kBackgroundLaunchKey, "b", &background) && background;
}

void token_application_finalize(GObject* object) {
  delete reinterpret_cast<TokenApplication*>(object)->backend;
  G_OBJECT_CLASS(token_application_parent_class)->finalize(object);
}

void token_application_class_init(TokenApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = token_application_finalize;
  G_APPLICATION_CLASS(klass)->add_platform_data = token_application_add_platform_data;
  G_APPLICATION_CLASS(klass)->before_emit = token_application_before_emit;
}

void token_application_init(TokenApplication* self) { self->backend = nullptr; }

void on_activate(GApplication* application, gpointer) {
  auto backend = backend_of(application);
  if (!backend) return;
  std::string token = std::exchange(backend->received_activation_token, {});
  if (!std::exchange(backend->received_background_launch, false)) backend->activate(token);
}

GRef<GtkApplication> make_application(const char* id, GApplicationFlags flags,
                                      const WeakBackend& backend) {
  auto application = adopt_gref(GTK_APPLICATION(
      g_object_new(token_application_get_type(), "application-id", id, "flags", flags, nullptr)));
  reinterpret_cast<TokenApplication*>(application.get())->backend = new WeakBackend(backend);
  // Where a session manager runs, the end of the session quits the app.
  g_object_set(application.get(), "register-session", TRUE, nullptr);
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), nullptr);
  return application;
}

}  // namespace

base::Status Backend::ensure_application() {
  if (application) return {};
  if (auto ready = ensure_gtk(); !ready) return ready;
  const char* id = g_application_id_is_valid(identifier.c_str()) ? identifier.c_str() : nullptr;
  application = make_application(id, G_APPLICATION_DEFAULT_FLAGS, weak_from_this());
  application_ran = false;
  GUniqueOut<GError> error;
  if (!g_application_register(G_APPLICATION(application.get()), nullptr, error.out())) {
    // The bus refused us in some unusual way: no uniqueness, but the app still works.
    application = make_application(nullptr, G_APPLICATION_NON_UNIQUE, weak_from_this());
    if (!g_application_register(G_APPLICATION(application.get()), nullptr, nullptr)) {
      application.reset();
      return base::fail(error ? std::string(error->message)
                              : std::string("the application cannot start"));
    }
  }
  add_application_actions(*this);
  if (menu) set_menu_shortcuts(*this, *menu);
  return {};
}

bool Backend::another_instance_runs() const {
  return application && g_application_get_is_remote(G_APPLICATION(application.get()));
}

void Backend::hand_over_to_the_running_instance() {
  // The activation carries the launcher's token (TokenApplication above), and the running
  // process presents its window with it.
  // Registered and remote, g_application_run sends the activation, waits until it has left
  // and leaves the bus.
  application_ran = true;
  (void)g_application_run(G_APPLICATION(application.get()), 0, nullptr);
}

void Backend::release_application() {
  if (!application) return;
  // The windows that are left hold the application; without them it goes, and gives its
  // name on the bus back, so that a later run in this process owns it again.
  for (const auto& core : live_windows())
    gtk_application_remove_window(application.get(), core->window);
  // Only the end of g_application_run takes an application off the bus (GLib has no other
  // way); one that registered and never ran (windows made without the loop) runs now, and
  // with no window and nothing held it ends at once, so that the next one in this process
  // can export its objects there.
  if (!std::exchange(application_ran, true))
    (void)g_application_run(G_APPLICATION(application.get()), 0, nullptr);
  application.reset();
}

void Backend::choose_menu_item(const MenuItem& item) {
  if (!application) return;
  const ItemAction action = action_of(item);
  if (!action.name.starts_with("app.")) return;
  g_action_group_activate_action(
      G_ACTION_GROUP(application.get()), action.name.c_str() + 4,
      action.target.empty() ? nullptr : g_variant_new_string(action.target.c_str()));
}

void Backend::activate(const std::string& activation_token) {
  for (const auto& core : live_windows()) {
    present_with_token(core->window, activation_token);
    gtk_widget_grab_focus(GTK_WIDGET(core->view()));
  }
}

}  // namespace fw::gtk
