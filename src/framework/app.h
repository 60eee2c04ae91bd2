// The application: assembled with AppBuilder, reached everywhere through a cheap AppHandle.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/result.h"
#include "framework/assets.h"
#include "framework/command.h"
#include "framework/executor.h"
#include "framework/menu.h"
#include "framework/permissions.h"
#include "framework/platform.h"
#include "framework/services.h"
#include "framework/window.h"

namespace fw {

struct AppInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// Everything fixed at build time that the framework is built from.
struct Context {
  AppInfo info;
  AssetTable assets;
  PermissionTable permissions;
  // The windows' icon, by its name in the icon theme (the installed app's icon carries it).
  std::string window_icon_name;
  // Where a run from the build tree finds that icon, which is not installed; unset otherwise.
  std::optional<std::filesystem::path> uninstalled_icons;
};

class AppCore;
class Plugin;

// A shared reference to the running application. Cheap to copy; usable from any thread for
// its thread-safe members (post_to_main, executor, state, info, paths); window work belongs
// on the main thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const AppInfo& info() const;
  std::shared_ptr<Window> get_window(std::string_view label) const;
  base::Result<std::shared_ptr<Window>> create_window(WindowSpec spec) const;

  // Runs `task` on the main thread; false when the event loop is gone.
  bool post_to_main(std::function<void()> task) const;
  // Runs `task` on the main thread once `delay` has passed; false when the event loop is gone.
  bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) const;
  bool on_main_thread() const;
  Executor& executor() const;

  // The services of the registered plugins; an error names a service that is not registered.
  base::Result<Notifier*> notifier() const;
  // A notification for the page of the window `window_label`, within that window's budget
  // (NotificationPlugin::notify).
  void notify(std::string_view window_label, std::string_view title, std::string_view body,
              std::function<void(base::Status)> done) const;
  base::Result<UrlOpener*> url_opener() const;
  // Sends a web or mail address to the default application, in its normalized form, under the
  // rules of HandOffGate (hand_off.h); the error says why it was not opened.
  base::Status open_outside(std::string_view address, bool user_gesture) const;
  // The platform's certificate checks; an error where it has none.
  base::Result<Certificates*> certificates() const;
  // The platform's client certificates; an error where it has none.
  base::Result<ClientCertificates*> client_certificates() const;
  // Starting at login; an error where the platform has no way to.
  base::Result<LoginItem*> login_item() const;
  // The tray item and the launcher's badge; an error where the platform has none.
  base::Result<TrayItem*> tray_item() const;
  base::Result<LauncherBadge*> launcher_badge() const;
  // Shows and raises the app's windows, as launching the app again does.
  void activate() const;
  // See Platform::move_unnamed_session_into. Main thread, before a window uses either session.
  base::Status move_unnamed_session_into(const std::string& session) const;
  // See Platform::kept_sessions.
  std::vector<std::string> kept_sessions() const;
  // See Platform::remove_session. Main thread.
  void remove_session(const std::string& session, std::function<void(base::Status)> done) const;
  // Builds the menu bar again with the app's menu builder and shows it in place of the one
  // shown: for items whose state changed other than by choosing them (a check item whose
  // change the system refused later). Main thread.
  void rebuild_menu() const;

  // This application's own folder in the per-user configuration folder (named by its
  // identifier); it is not created here.
  std::optional<std::filesystem::path> app_config_dir() const;

  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(find_state(typeid(T)));
  }

  template <class T>
  T* plugin() const {
    for (Plugin* p : plugins())
      if (auto* hit = dynamic_cast<T*>(p)) return hit;
    return nullptr;
  }

  void exit() const;

  // A reference that does not keep the application alive, for callbacks that may outlive
  // it; `from_weak` gives the handle back while the application exists.
  std::weak_ptr<AppCore> weak() const { return core_; }
  static std::optional<AppHandle> from_weak(const std::weak_ptr<AppCore>& weak);

 private:
  std::shared_ptr<void> find_state(std::type_index type) const;
  std::vector<Plugin*> plugins() const;
  std::shared_ptr<AppCore> core_;
};

// A framework service with a native side, a page-side script and page commands of its own,
// called as "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual std::string page_script() const { return {}; }
  virtual void init(const AppHandle& /*app*/, Platform& /*platform*/) {}
  virtual bool handle(const AppHandle& /*app*/, std::string_view /*command*/,
                      const Invocation& /*call*/, const Responder& /*reply*/) {
    return false;
  }
  // Geometry remembered for a window about to be shown for the first time.
  virtual std::optional<WindowGeometry> saved_geometry(const AppHandle& /*app*/,
                                                       const std::string& /*label*/) {
    return std::nullopt;
  }
  virtual void window_changed(const AppHandle& /*app*/, PlatformWindow& /*window*/) {}
  virtual void window_closing(const AppHandle& /*app*/, PlatformWindow& /*window*/) {}
};

// Returns false when the command is not one it handles; the framework then rejects the call
// as not found. When it returns true it owns settling the responder.
using CommandHandler = std::function<bool(const AppHandle&, const Invocation&, const Responder&)>;
using MenuBuilder = std::function<base::Result<MenuBar>(const AppHandle&)>;
using MenuHandler = std::function<void(const AppHandle&, const MenuEvent&)>;
using SetupStep = std::function<base::Status(const AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop; calls the setup step once it is ready. Returns the exit status, or
  // "Failed to setup app: " and the setup step's error.
  base::Result<int> run();

 private:
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  explicit AppBuilder(std::unique_ptr<Platform> platform);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    return manage_erased(typeid(T), std::move(state));
  }
  AppBuilder& commands(CommandHandler handler);
  AppBuilder& menu(MenuBuilder builder);
  AppBuilder& on_menu_event(MenuHandler handler);
  AppBuilder& setup(SetupStep step);
  // The app is launched to run unseen (Platform::set_background_launch).
  AppBuilder& background_launch(bool background);
  // What this launch asks of the running instance, and what the app does with the request of
  // a later launch (Platform::set_launch_request, on_launch_request).
  AppBuilder& launch_request(const std::string& request);
  AppBuilder& on_launch_request(std::function<void(const AppHandle&, const std::string&)> handler);

  // Builds the application: calls the menu builder and installs its menu bar.
  base::Result<App> build(Context context);

 private:
  AppBuilder& manage_erased(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<AppCore> core_;
};

}  // namespace fw
