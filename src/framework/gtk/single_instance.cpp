// One app per user session: the first process owns the application id on the session bus;
// a later launch finds it there, asks it to activate (show its window) and leaves. Without a
// session bus GApplication gives no uniqueness, and the process simply runs on its own.
#include "framework/gtk/backend.h"

namespace fw::gtk {

SingleInstance::~SingleInstance() {
  if (!application_) return;
  if (activate_handler_) g_signal_handler_disconnect(application_, activate_handler_);
  g_object_unref(application_);  // gives the name on the bus back
}

SingleInstance SingleInstance::claim(const std::string& id, std::function<void()> on_activate) {
  SingleInstance instance;
  if (!g_application_id_is_valid(id.c_str())) return instance;
  instance.application_ = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  instance.on_activate_ = std::make_unique<std::function<void()>>(std::move(on_activate));
  instance.activate_handler_ = g_signal_connect(
      instance.application_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
        if (auto& activate = *static_cast<std::function<void()>*>(data)) activate();
      }),
      instance.on_activate_.get());
  GUniqueOut<GError> error;
  if (!g_application_register(instance.application_, nullptr, error.out())) {
    // The bus refused us in some unusual way: no uniqueness, but the app still works.
    return SingleInstance();
  }
  return instance;
}

bool SingleInstance::hand_over() {
  if (!application_ || !g_application_get_is_remote(application_)) return false;
  g_application_activate(application_);
  // The activation is a message on its way; it must leave before this process does.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}

}  // namespace fw::gtk
