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

void on_activate(GApplication*, gpointer data) {
  // GtkApplication has already given the launch's startup id (its activation token on
  // Wayland) to the display, where presenting the window picks it up.
  if (auto backend = static_cast<WeakBackend*>(data)->lock()) backend->activate();
}

GRef<GtkApplication> make_application(const char* id, GApplicationFlags flags,
                                      const WeakBackend& backend) {
  auto application = adopt_gref(gtk_application_new(id, flags));
  // Where a session manager runs, the end of the session quits the app.
  g_object_set(application.get(), "register-session", TRUE, nullptr);
  g_signal_connect_data(
      application.get(), "activate", G_CALLBACK(on_activate), new WeakBackend(backend),
      [](gpointer p, GClosure*) { delete static_cast<WeakBackend*>(p); }, GConnectFlags(0));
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
  // GtkApplication sends DESKTOP_STARTUP_ID with the activation, and the running process
  // presents its window with it; a Wayland launcher gives its token as XDG_ACTIVATION_TOKEN.
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token && *token && !g_getenv("DESKTOP_STARTUP_ID"))
    g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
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
