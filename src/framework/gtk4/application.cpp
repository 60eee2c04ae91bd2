// The one application object: TarnwickApplication, an AdwApplication of our own named by the
// app's identifier. It owns one app per user session (a later launch finds the first on the
// session bus, hands it its activation and leaves), activation from outside with its token,
// the actions behind the menu (actions.cpp adds them) and the windows, keeps the loop alive
// while no window is shown, and ends it at quit. Without a session bus GApplication gives no
// uniqueness, and the process simply runs on its own.
//
// Its C++ state lives in the instance, constructed in init and destroyed in finalize, as
// WebKit's WEBKIT_DEFINE_TYPE does, so that it goes with the object and nothing else.
#include <new>
#include <utility>

#include "framework/gtk4/backend.h"

G_BEGIN_DECLS
#define TARNWICK_TYPE_APPLICATION (tarnwick_application_get_type())
G_DECLARE_FINAL_TYPE(TarnwickApplication, tarnwick_application, TARNWICK, APPLICATION,
                     AdwApplication)
G_END_DECLS

namespace {

struct ApplicationState {
  std::weak_ptr<fw::gtk4::PlatformState> backend;
  // The activation being handled came with this token, and from a launch in the background.
  std::string received_activation_token;
  bool received_background_launch = false;
  std::string received_request;
  // Registered, and g_application_run has run (only its end takes the name off the bus).
  bool ran = false;
};

}  // namespace

struct _TarnwickApplication {
  AdwApplication parent_instance;
  ApplicationState state;
};

G_DEFINE_FINAL_TYPE(TarnwickApplication, tarnwick_application, ADW_TYPE_APPLICATION)

namespace {

// The activation also says whether the launch was one in the background (at login, say),
// which leaves the running app as it is instead of showing its window.
constexpr const char* kBackgroundLaunchKey = "tarnwick-background-launch";
// And what else the launch asks of it (Platform::set_launch_request).
constexpr const char* kLaunchRequestKey = "tarnwick-launch-request";

ApplicationState& state_of(gpointer application) {
  return TARNWICK_APPLICATION(application)->state;
}

}  // namespace

static void tarnwick_application_add_platform_data(GApplication* application,
                                                   GVariantBuilder* builder) {
  G_APPLICATION_CLASS(tarnwick_application_parent_class)->add_platform_data(application, builder);
  auto backend = state_of(application).backend.lock();
  if (!backend) return;
  if (backend->background_launch)
    g_variant_builder_add(builder, "{sv}", kBackgroundLaunchKey, g_variant_new_boolean(TRUE));
  if (!backend->launch_request.empty())
    g_variant_builder_add(builder, "{sv}", kLaunchRequestKey,
                          g_variant_new_string(backend->launch_request.c_str()));
  if (backend->launch_activation_token.empty()) return;
  // "activation-token" is the desktops' launchers' name and the one GTK 4 reads; the other
  // is the X11 one, for a running instance of an older build.
  const char* token = backend->launch_activation_token.c_str();
  g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
  g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(token));
}

static void tarnwick_application_before_emit(GApplication* application, GVariant* platform_data) {
  G_APPLICATION_CLASS(tarnwick_application_parent_class)->before_emit(application, platform_data);
  ApplicationState& state = state_of(application);
  const char* token = nullptr;
  if (!g_variant_lookup(platform_data, "activation-token", "&s", &token))
    g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token);
  state.received_activation_token = token ? token : "";
  gboolean background = FALSE;
  state.received_background_launch =
      g_variant_lookup(platform_data, kBackgroundLaunchKey, "b", &background) && background;
  const char* request = nullptr;
  g_variant_lookup(platform_data, kLaunchRequestKey, "&s", &request);
  state.received_request = request ? request : "";
}

static void tarnwick_application_activate(GApplication* application) {
  ApplicationState& state = state_of(application);
  std::string token = std::exchange(state.received_activation_token, {});
  const bool background = std::exchange(state.received_background_launch, false);
  const std::string request = std::exchange(state.received_request, {});
  auto backend = state.backend.lock();
  if (!backend) return;
  if (!background) backend->activate(token);
  if (!request.empty() && backend->on_launch_request) backend->on_launch_request(request);
}

static void tarnwick_application_finalize(GObject* object) {
  TARNWICK_APPLICATION(object)->state.~ApplicationState();
  G_OBJECT_CLASS(tarnwick_application_parent_class)->finalize(object);
}

static void tarnwick_application_class_init(TarnwickApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = tarnwick_application_finalize;
  G_APPLICATION_CLASS(klass)->add_platform_data = tarnwick_application_add_platform_data;
  G_APPLICATION_CLASS(klass)->before_emit = tarnwick_application_before_emit;
  G_APPLICATION_CLASS(klass)->activate = tarnwick_application_activate;
}

static void tarnwick_application_init(TarnwickApplication* self) {
  new (&self->state) ApplicationState();
}

namespace fw::gtk4 {
namespace {

GRef<AdwApplication> new_application(const char* id, GApplicationFlags flags,
                                     const std::weak_ptr<PlatformState>& backend) {
  auto application = adopt_gref(ADW_APPLICATION(
      g_object_new(TARNWICK_TYPE_APPLICATION, "application-id", id, "flags", flags,
                   // Where a session manager runs, the end of the session quits the app.
                   "register-session", TRUE, nullptr)));
  state_of(application.get()).backend = backend;
  return application;
}

}  // namespace

GRef<AdwApplication> make_application(const std::string& identifier,
                                      std::weak_ptr<PlatformState> backend) {
  const char* id = g_application_id_is_valid(identifier.c_str()) ? identifier.c_str() : nullptr;
  auto application = new_application(id, G_APPLICATION_DEFAULT_FLAGS, backend);
  GUniqueOut<GError> error;
  if (g_application_register(G_APPLICATION(application.get()), nullptr, error.out()))
    return application;
  // The bus refused us in some unusual way: no uniqueness, but the app still works.
  application = new_application(nullptr, G_APPLICATION_NON_UNIQUE, backend);
  if (g_application_register(G_APPLICATION(application.get()), nullptr, nullptr))
    return application;
  return nullptr;
}

bool another_instance_runs(AdwApplication* application) {
  return application && g_application_get_is_remote(G_APPLICATION(application));
}

int run_application(AdwApplication* application) {
  GApplication* app = G_APPLICATION(application);
  // The loop ends when the app quits (Quit, its last window closed for good, the end of the
  // session), never because no window is on screen: there is none while it starts, and none
  // shown while it keeps running with its window hidden. So it holds itself for as long as
  // it runs, and a hidden window (which GTK still counts) changes nothing.
  g_application_hold(app);
  state_of(application).ran = true;
  const int status = g_application_run(app, 0, nullptr);
  g_application_release(app);
  return status;
}

void hand_over_to_the_running_instance(AdwApplication* application) {
  // Registered and remote, g_application_run sends the activation (with the platform data
  // above), waits until it has left and leaves the bus.
  state_of(application).ran = true;
  (void)g_application_run(G_APPLICATION(application), 0, nullptr);
}

void release_application(PlatformState& backend) {
  if (!backend.application) return;
  AdwApplication* application = backend.application.get();
  for (const auto& state : backend.live_windows())
    gtk_application_remove_window(GTK_APPLICATION(application), state->window);
  // Only the end of g_application_run takes an application off the bus; one that registered
  // and never ran runs now, and with nothing held it ends at once, so that the next one in
  // this process can own the name.
  if (!std::exchange(state_of(application).ran, true))
    (void)g_application_run(G_APPLICATION(application), 0, nullptr);
  backend.application.reset();
}

base::Status PlatformState::ensure_application() {
  if (application) return {};
  if (auto ready = ensure_gtk(); !ready) return ready;
  application = make_application(identifier, weak_from_this());
  if (!application) return base::fail("the application cannot register");
  add_application_actions(*this);
  if (menu) set_check_actions(*this, *menu);
  return {};
}

void PlatformState::choose_menu_item(const MenuItem& item) {
  if (!application) return;
  const ItemAction action = action_of(item);
  if (!action.name.starts_with("app.")) return;
  g_action_group_activate_action(
      G_ACTION_GROUP(application.get()), action.name.c_str() + 4,
      action.target.empty() ? nullptr : g_variant_new_string(action.target.c_str()));
}

void PlatformState::activate(const std::string& activation_token) {
  for (const auto& state : live_windows()) {
    // A toplevel once, with the keyboard in the page it shows.
    if (!state->shown_in_toplevel()) continue;
    present_with_token(state->window, activation_token);
    gtk_widget_grab_focus(GTK_WIDGET(state->view()));
  }
}

}  // namespace fw::gtk4
