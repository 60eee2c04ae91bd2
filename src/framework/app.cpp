/*
 * Joins a platform backend, plugins and the app's handlers into one running application.
 * AppBuilder fills an AppCore, build opens the platform and readies the plugins and the menu, and
 * App::run gives control to the platform until it quits. Page calls arrive through dispatch, pass
 * the permission checks and go to a plugin or the app's command handler. The core owns the
 * platform, so the menu, window and launch-request callbacks stored there hold the core weakly; a
 * strong pointer would form a cycle that keeps both alive.
 */
#include "framework/app.h"

#include <map>
#include <mutex>

#include "base/unicode.h"
#include "framework/plugins.h"

namespace fw {

// Must be owned by a shared_ptr, since handle() uses shared_from_this. Members are destroyed from
// the bottom up: the windows first, then the executor, and the plugins before the platform they
// were initialised with.
class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  std::unique_ptr<Platform> platform;
  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::map<std::type_index, std::shared_ptr<void>> states;
  CommandHandler commands;
  MenuBuilder menu_builder;
  MenuHandler menu_handler;
  SetupStep setup;
  std::unique_ptr<Executor> executor;

  // Guards windows. Plugins are called without it held, so a window hook can look up windows
  // through its AppHandle without a deadlock.
  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<PlatformWindow>, std::less<>> windows;

  AppHandle handle() { return AppHandle(shared_from_this()); }

  // Builds the menu bar with the menu builder and has the platform show it; the builder's
  // error, when it fails, leaves the bar shown as it was.
  base::Status install_menu();

  base::Result<std::shared_ptr<Window>> create_window(WindowSpec spec);
  void dispatch(const std::string& label, const std::function<std::string()>& home_origin,
                PageCall call, Responder::Deliver deliver);
  // The first match wins, so of two plugins with one name the earlier registration answers. The
  // two that AppBuilder's constructor adds come before the app's own.
  Plugin* find_plugin(std::string_view name) const {
    for (const auto& p : plugins)
      if (p->name() == name) return p.get();
    return nullptr;
  }
  std::shared_ptr<PlatformWindow> window(std::string_view label) const {
    std::lock_guard lock(windows_mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }
};

// An app without a menu builder counts as a success and leaves the platform's menu bar untouched.
// The builder runs to the end before the platform is asked to change anything.
base::Status AppCore::install_menu() {
  if (!menu_builder) return {};
  auto bar = menu_builder(handle());
  if (!bar) return base::fail(bar.error());
  std::weak_ptr<AppCore> weak = weak_from_this();
  platform->set_menu_bar(*bar, [weak](const MenuEvent& event) {
    auto strong = weak.lock();
    if (strong && strong->menu_handler) strong->menu_handler(strong->handle(), event);
  });
  return {};
}

// Checks the label, collects the plugins' page scripts, and gives the platform callbacks that find
// the core by weak pointer and the window by its label. Once the platform has made the window, it
// is registered and then given its saved geometry or shown.
base::Result<std::shared_ptr<Window>> AppCore::create_window(WindowSpec spec) {
  // Copied out because spec is moved into platform_spec below, while the callbacks and the
  // registration still need these two.
  const std::string label = spec.label;
  const bool start_hidden = spec.start_hidden;
  // A label travels as JSON text (the window-state file, the page's window|label answer),
  // where bytes that are not UTF-8 throw.
  if (!base::is_valid_utf8(label)) return base::fail("a window label must be UTF-8 text");
  if (window(label)) return base::fail("a window labelled " + label + " already exists");

  PlatformWindowSpec platform_spec;
  platform_spec.window = std::move(spec);
  for (const auto& plugin : plugins)
    if (auto script = plugin->page_script(); !script.empty())
      platform_spec.service_scripts.push_back(std::move(script));
  platform_spec.assets = &context.assets;
  platform_spec.icon_name = context.window_icon_name;

  std::weak_ptr<AppCore> weak = weak_from_this();
  // The home origin is read from platform_spec.window, as spec has been moved from by now. If the
  // core is gone when a call comes in, the page is still answered, with a failure.
  platform_spec.on_page_call = [weak, label, home = platform_spec.window.home_origin](
                                   PageCall call, Responder::Deliver deliver) {
    if (auto core = weak.lock())
      core->dispatch(label, home, std::move(call), std::move(deliver));
    else
      deliver(false, Json("the application has quit"));
  };
  platform_spec.on_geometry_changed = [weak, label] {
    auto core = weak.lock();
    if (!core) return;
    if (auto w = core->window(label))
      for (const auto& plugin : core->plugins) plugin->window_changed(core->handle(), *w);
  };
  // Plugins hear of the closing while the label is still registered, so they can still look the
  // window up, and w keeps it alive meanwhile. A repeated closing event finds no window and calls
  // no plugin.
  platform_spec.on_closing = [weak, label] {
    auto core = weak.lock();
    if (!core) return;
    if (auto w = core->window(label))
      for (const auto& plugin : core->plugins) plugin->window_closing(core->handle(), *w);
    std::lock_guard lock(core->windows_mutex);
    core->windows.erase(label);
  };

  auto created = platform->create_window(std::move(platform_spec));
  if (!created) return base::fail(created.error());
  std::shared_ptr<PlatformWindow> window = std::move(created).value();
  {
    // Registered before the geometry is applied: on_geometry_changed looks the window up by label,
    // and events raised before this point reach no plugin.
    std::lock_guard lock(windows_mutex);
    windows[label] = window;
  }

  // Plugins are asked in registration order and the first saved geometry is used; the rest are not
  // asked.
  std::optional<WindowGeometry> saved;
  for (const auto& plugin : plugins)
    if (!saved) saved = plugin->saved_geometry(handle(), label);
  if (saved) {
    WindowGeometry geometry = *saved;
    // A hidden start overrides the saved state: a window last saved as visible gets its position
    // and size back but stays hidden.
    if (start_hidden) geometry.visible = false;
    window->apply_geometry(geometry);
  } else if (!start_hidden) {
    if (auto shown = window->show(); !shown) return base::fail(shown.error());
  }
  return std::shared_ptr<Window>(window);
}

// Refuses unknown commands first, then pages without permission, and only then looks for a
// handler. The two refusals carry different messages, so a page can tell a missing command from a
// forbidden one.
void AppCore::dispatch(const std::string& label, const std::function<std::string()>& home_origin,
                       PageCall call, Responder::Deliver deliver) {
  std::weak_ptr<AppCore> weak = weak_from_this();
  // The reply may outlive the core, so both helpers lock a weak pointer and give false once it is
  // gone.
  Responder reply(
      std::move(deliver),
      [weak](std::function<void()> task) {
        auto core = weak.lock();
        return core && core->platform->post_to_main(std::move(task));
      },
      [weak] {
        auto core = weak.lock();
        return core && core->platform->on_main_thread();
      });

  // Refers into call. Only args and origin are moved out of call below, so the name stays usable
  // up to the last reject.
  const std::string& name = call.command;
  if (!context.permissions.knows(name)) {
    reply.reject("command " + name + " not found");
    return;
  }
  // A window with a home origin answers only its own pages: a page it visits on the way (an
  // identity provider's sign-in form) is nobody the app grants anything to.
  const bool stranger =
      home_origin && call.origin != kLocalAssetOrigin && call.origin != home_origin();
  if (stranger || !context.permissions.allows(label, call.origin, name)) {
    reply.reject("command " + name + " not allowed for this page");
    return;
  }

  // The window is looked up at this moment and is null if it has closed since the page made the
  // call.
  Invocation invocation{name,          std::move(call.args), label, std::move(call.origin),
                        window(label), call.user_gesture};
  AppHandle app = handle();
  bool handled = false;
  // For plugin:window|label the bar is at 13, so substr(7, 6) gives the plugin name window, and
  // label is the command passed on. A plugin: name without a bar, or with an unregistered plugin,
  // is rejected as not found and does not reach the app's own handler.
  if (name.rfind("plugin:", 0) == 0) {
    auto bar = name.find('|');
    if (bar != std::string::npos)
      if (Plugin* plugin = find_plugin(std::string_view(name).substr(7, bar - 7)))
        handled = plugin->handle(app, std::string_view(name).substr(bar + 1), invocation, reply);
  } else if (commands) {
    handled = commands(app, invocation, reply);
  }
  // A handler returns false to say the name is not one of its own, and the page is told so here.
  // One that returns true has taken over the answer.
  if (!handled) reply.reject("command " + name + " not found");
}

// AppHandle

const AppInfo& AppHandle::info() const { return core_->context.info; }

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  return core_->window(label);
}

base::Result<std::shared_ptr<Window>> AppHandle::create_window(WindowSpec spec) const {
  return core_->create_window(std::move(spec));
}

bool AppHandle::post_to_main(std::function<void()> task) const {
  return core_->platform->post_to_main(std::move(task));
}

bool AppHandle::post_to_main_after(std::chrono::milliseconds delay,
                                   std::function<void()> task) const {
  return core_->platform->post_to_main_after(delay, std::move(task));
}

bool AppHandle::on_main_thread() const { return core_->platform->on_main_thread(); }

// Created in build before any plugin or the menu builder gets a handle, so their code can use it
// from the start.
Executor& AppHandle::executor() const { return *core_->executor; }

base::Result<Notifier*> AppHandle::notifier() const {
  if (auto* p = plugin<NotificationPlugin>()) return p->notifier();
  return base::fail("the notification service is not registered");
}

void AppHandle::notify(std::string_view window_label, std::string_view title, std::string_view body,
                       std::function<void(base::Status)> done) const {
  if (auto* p = plugin<NotificationPlugin>())
    return p->notify(window_label, title, body, std::move(done));
  // Reported through done at once, so a caller waiting for the outcome hears about a missing
  // service too.
  done(base::fail("the notification service is not registered"));
}

base::Result<UrlOpener*> AppHandle::url_opener() const {
  if (auto* p = plugin<OpenerPlugin>()) return p->opener();
  return base::fail("the URL opener service is not registered");
}

base::Status AppHandle::open_outside(std::string_view address, bool user_gesture) const {
  if (auto* p = plugin<OpenerPlugin>()) return p->open_outside(address, user_gesture);
  return base::fail("the URL opener service is not registered");
}

// The platform says it lacks a service by returning null; this and the getters below turn that
// into an error with text, so a successful result holds a non-null pointer.
base::Result<Certificates*> AppHandle::certificates() const {
  if (auto* c = core_->platform->certificates()) return c;
  return base::fail("certificates cannot be checked on this system");
}

base::Result<ClientCertificates*> AppHandle::client_certificates() const {
  if (auto* c = core_->platform->client_certificates()) return c;
  return base::fail("client certificates are not available on this system");
}

base::Result<LoginItem*> AppHandle::login_item() const {
  if (auto* item = core_->platform->login_item()) return item;
  return base::fail("starting at login is not available on this system");
}

base::Result<TrayItem*> AppHandle::tray_item() const {
  if (auto* item = core_->platform->tray_item()) return item;
  return base::fail("there is no tray on this system");
}

base::Result<LauncherBadge*> AppHandle::launcher_badge() const {
  if (auto* badge = core_->platform->launcher_badge()) return badge;
  return base::fail("the launcher shows no badge on this system");
}

void AppHandle::activate() const { core_->platform->activate(); }

base::Status AppHandle::move_unnamed_session_into(const std::string& session) const {
  return core_->platform->move_unnamed_session_into(session);
}

std::vector<std::string> AppHandle::kept_sessions() const {
  return core_->platform->kept_sessions();
}

void AppHandle::remove_session(const std::string& session,
                               std::function<void(base::Status)> done) const {
  core_->platform->remove_session(session, std::move(done));
}

void AppHandle::rebuild_menu() const {
  // The bar shown was built by the same builder; one that fails now keeps showing it.
  (void)core_->install_menu();
}

std::optional<std::filesystem::path> AppHandle::app_config_dir() const {
  auto base = core_->platform->user_config_dir();
  // An empty identifier would make the path the user's whole configuration folder, shared with
  // other programs, so nothing is returned instead.
  if (!base || core_->context.info.identifier.empty()) return std::nullopt;
  return *base / core_->context.info.identifier;
}

void AppHandle::exit() const { core_->platform->quit(); }

// Lets stored callbacks hold the core weakly and get a full handle only while it is alive; nothing
// comes back once it is gone.
std::optional<AppHandle> AppHandle::from_weak(const std::weak_ptr<AppCore>& weak) {
  if (auto core = weak.lock()) return AppHandle(std::move(core));
  return std::nullopt;
}

std::shared_ptr<void> AppHandle::find_state(std::type_index type) const {
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

// The pointers are borrowed from the core, so they must not be kept longer than it lives.
std::vector<Plugin*> AppHandle::plugins() const {
  std::vector<Plugin*> out;
  for (const auto& p : core_->plugins) out.push_back(p.get());
  return out;
}

// App

base::Result<int> App::run() {
  // Setup runs inside the platform's loop, where its error cannot be returned. The error is kept
  // here, the platform is told to quit, and run reports it afterwards in place of the exit status.
  std::optional<std::string> setup_error;
  auto core = core_;
  int status = core->platform->run([core, &setup_error] {
    if (!core->setup) return;
    if (auto done = core->setup(core->handle()); !done) {
      setup_error = done.error();
      core->platform->quit();
    }
  });
  // Quitting takes the windows that are still open with it: let the services see them go
  // (the window-state store saves their last geometry).
  std::map<std::string, std::shared_ptr<PlatformWindow>, std::less<>> remaining;
  {
    std::lock_guard lock(core->windows_mutex);
    // Taking the whole map under the lock lets the plugins below run without it. It also leaves
    // windows empty, so a closing event that arrives later finds nothing and is not reported to
    // the plugins twice.
    remaining.swap(core->windows);
  }
  for (const auto& [label, window] : remaining)
    for (const auto& plugin : core->plugins) plugin->window_closing(core->handle(), *window);
  if (setup_error) return base::fail("Failed to setup app: " + *setup_error);
  return status;
}

// AppBuilder

AppBuilder::AppBuilder(std::unique_ptr<Platform> platform) : core_(std::make_shared<AppCore>()) {
  core_->platform = std::move(platform);
  // The framework's own queries are always there; the permission table decides who may ask.
  core_->plugins.push_back(std::make_unique<CorePlugin>());
  core_->plugins.push_back(std::make_unique<WindowQueriesPlugin>());
}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  core_->plugins.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::manage_erased(std::type_index type, std::shared_ptr<void> state) {
  core_->states.emplace(type, std::move(state));  // the first registration of a type stays
  return *this;
}
AppBuilder& AppBuilder::commands(CommandHandler handler) {
  core_->commands = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::menu(MenuBuilder builder) {
  core_->menu_builder = std::move(builder);
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(MenuHandler handler) {
  core_->menu_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupStep step) {
  core_->setup = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::background_launch(bool background) {
  // Goes to the platform at once instead of being kept for build, so calling it before build lets
  // the platform know before it opens. The launch request below works the same way.
  core_->platform->set_background_launch(background);
  return *this;
}

AppBuilder& AppBuilder::launch_request(const std::string& request) {
  core_->platform->set_launch_request(request);
  return *this;
}

AppBuilder& AppBuilder::on_launch_request(
    std::function<void(const AppHandle&, const std::string&)> handler) {
  core_->platform->on_launch_request([weak = std::weak_ptr<AppCore>(core_),
                                      handler = std::move(handler)](const std::string& request) {
    // A request that arrives after the core is gone is dropped.
    if (auto app = AppHandle::from_weak(weak)) handler(*app, request);
  });
  return *this;
}

base::Result<App> AppBuilder::build(Context context) {
  auto core = core_;
  // The order below matters. The context comes first because later steps read it, and the platform
  // is opened before it is given the app's details. The executor is made before the plugins' init,
  // which receives a handle that can reach it.
  core->context = std::move(context);
  if (auto opened = core->platform->open(); !opened) return base::fail(opened.error());
  core->executor = std::make_unique<Executor>(2);
  const AppInfo& info = core->context.info;
  core->platform->set_app_info(info.product_name, info.version, info.identifier);
  if (core->context.uninstalled_icons)
    core->platform->use_icons_from(*core->context.uninstalled_icons);
  AppHandle app = core->handle();
  // Runs in registration order, with the framework's own two plugins first.
  for (const auto& plugin : core->plugins) plugin->init(app, *core->platform);

  // Comes last so that the menu builder gets a handle whose plugins are already initialised. A
  // builder that fails here fails the whole build, unlike in rebuild_menu, where the error is
  // dropped.
  if (auto installed = core->install_menu(); !installed) return base::fail(installed.error());
  return App(core);
}

}  // namespace fw
