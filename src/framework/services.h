// System services the shell uses: notifications, the default-application URL opener,
// starting at login, the tray item and the launcher's badge.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/menu.h"

namespace fw {

class Notifier {
 public:
  // The outcome of one notification: success once the service took it, or the service's own
  // text (or why it was not sent).
  using Done = std::function<void(base::Status)>;

  virtual ~Notifier() = default;
  // Asks the service to show one notification and returns at once, without waiting for the
  // service. Main thread. `done` runs exactly once, later, on the main thread (never inside
  // this call).
  // `on_clicked`, when set, runs on the main thread when the person clicks the notification,
  // before the app is brought forward.
  virtual void show(std::string_view title, std::string_view body, Done done,
                    std::function<void()> on_clicked = {}) = 0;
};

// Starting the app when the user logs in, in the background (with --background).
class LoginItem {
 public:
  // The system's answer: whether the app starts at login now (which is not what was asked for
  // when the person refused), or why the system could not be asked, in which case nothing
  // changed.
  using Done = std::function<void(base::Result<bool>)>;

  virtual ~LoginItem() = default;
  // Whether the app starts at login now, as far as the app can know: read from the system
  // each time where the system can be asked, else the system's last answer.
  virtual bool enabled() const = 0;
  // Asks the system to start the app at login (or no longer) and returns at once, without
  // waiting for it: the system may ask the person first, for as long as the person takes.
  // Main thread. `done` runs once, later, on the main thread (never inside this call), when
  // the system has answered or is found unable to; requests are answered in the order they
  // were made.
  virtual void set_enabled(bool enabled, Done done) = 0;
};

// An item in the desktop's tray (a status icon with a menu), where the desktop shows one.
class TrayItem {
 public:
  struct Spec {
    std::string title;
    // Its menu, flat: items whose events reach the app's menu handler as the menu bar's do,
    // separators, and standard items (Quit is the app's own Quit).
    std::vector<MenuItem> menu;
  };

  virtual ~TrayItem() = default;
  // Puts the item in the tray, now or whenever the desktop's tray appears; nothing where
  // there is none. Activating the item (a click on it) shows and raises the app's windows,
  // as a second launch does. Main thread.
  virtual void show(Spec spec) = 0;
  // What the item's tooltip says below its title; empty for nothing. Main thread.
  virtual void set_tooltip(std::string_view text) = 0;
};

// A count on the app's icon in the desktop's launcher or dock.
class LauncherBadge {
 public:
  virtual ~LauncherBadge() = default;
  // Shows `count`; nothing (or zero) takes the badge away. Main thread.
  virtual void set_count(std::optional<std::int64_t> count) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens `url` with the user's default application for its scheme; synchronous.
  virtual base::Status open(std::string_view url) = 0;
};

}  // namespace fw
