// The services the app offers on the user's session (notifications, the tray item and its
// menu, the launcher's badge, starting at login) and the event loop's timers, made with GLib
// and GIO alone, so that every toolkit backend on Linux shares them. Nothing here includes a
// toolkit header: this folder's build sees GIO and nothing above it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/gio/gref.h"
#include "framework/menu.h"
#include "framework/services.h"
#include "framework/timers.h"

namespace fw::gio {

// What the services need of the application they stand for. The toolkit's application object
// supplies it; the services hold it weakly, as they may outlive it.
struct SessionApp {
  virtual ~SessionApp() = default;
  // The reverse-DNS identifier, which names the desktop entry and the icon; empty when unset.
  virtual std::string app_identifier() const = 0;
  // The name people see; empty when unset.
  virtual std::string app_display_name() const = 0;
  // Shows and raises the app's windows, as a second launch does; `activation_token` (from the
  // notification service) lets a Wayland compositor give them the focus.
  virtual void bring_forward(const std::string& activation_token) = 0;
  // Does what the menu bar's `item` would do when chosen (an enabled, plain item).
  virtual void choose_menu_item(const MenuItem& item) = 0;
};

// --- timers.cpp
std::shared_ptr<Timers> make_glib_timers();
// Runs `task` once from the main loop, after the caller has returned (an empty one: nothing).
void run_later(std::function<void()> task);

// --- notifier.cpp
// Notifications through the session bus's notification service; a click on one of them
// brings `app` forward.
std::unique_ptr<Notifier> make_notifier(const std::string& app_name, std::weak_ptr<SessionApp> app);

// --- autostart.cpp
// The path of this program as this process sees it (inside a sandbox, the sandbox's path).
base::Result<std::string> program_path();
// Whether this process runs in a Flatpak sandbox: the /.flatpak-info file every Flatpak
// sandbox holds is there. The platform asks this once and passes the answer on.
bool runs_sandboxed();
// Starting at login. Outside a sandbox through an XDG autostart entry that this process
// writes itself; inside one (`sandboxed`), where that folder is out of reach, through the
// desktop's Background portal (make_portal_login_item).
std::unique_ptr<LoginItem> make_login_item(std::weak_ptr<SessionApp> app, bool sandboxed);

// --- background_portal.cpp
// The name of the file in the app's settings folder that keeps the portal's last answer.
inline constexpr const char* kPortalAnswerFile = "start-at-login.json";
// Starting at login through org.freedesktop.portal.Background on the session bus, which
// writes the autostart entry for the sandbox (and may ask the person first). The portal
// cannot be asked whether the app starts at login, so the item remembers the last answer it
// gave, in kPortalAnswerFile in the app's settings folder.
std::unique_ptr<LoginItem> make_portal_login_item(std::weak_ptr<SessionApp> app);

// --- dbus_menu.cpp
// Where the tray item's menu is on the bus.
inline constexpr const char* kMenuPath = "/MenuBar";
// A flat menu served over the session bus (com.canonical.dbusmenu); a click on an entry does
// what the menu bar's item would.
struct DbusMenu {
  ~DbusMenu();
  base::Status export_on(GDBusConnection* bus);
  // Takes these entries (ids 1, 2, ... in order) and tells the tray the layout changed.
  void replace(std::vector<MenuItem> entries);

  std::weak_ptr<SessionApp> app;
  std::vector<MenuItem> items;
  guint32 revision = 0;
  GRef<GDBusConnection> connection;
  guint registration = 0;
};

// --- tray_item.cpp
// A StatusNotifierItem registered with the desktop's watcher whenever there is one.
std::unique_ptr<TrayItem> make_tray_item(std::weak_ptr<SessionApp> app);

// --- launcher_badge.cpp
std::unique_ptr<LauncherBadge> make_launcher_badge(std::weak_ptr<SessionApp> app);

}  // namespace fw::gio
