// The desktop's side of the session bus, as the tray and the launcher see the app: a small
// StatusNotifierWatcher, calls to the app's tray item and menu, and the launcher's Update
// signals. The test session runs no desktop, so nothing else would own the watcher's name;
// this one stands in for the watcher of KDE or of GNOME's AppIndicator extension, keeping
// just what they keep: which items registered.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "environment.h"
#include "gtk_refs.h"

namespace e2e {

// A connection of its own to the session bus. Its calls are asynchronous, waited for by
// running the main loop, since the app answers them on this very thread.
class BusClient {
 public:
  BusClient();
  bool ok() const { return static_cast<bool>(connection_); }
  GDBusConnection* connection() const { return connection_.get(); }
  // Calls `method` and waits for the answer; the error text in `error` when it failed.
  fw::gio::GRef<GVariant> call(const std::string& destination, const char* path,
                               const char* interface, const char* method, GVariant* parameters,
                               std::string* error = nullptr);
  // A property read through org.freedesktop.DBus.Properties.Get.
  fw::gio::GRef<GVariant> property(const std::string& destination, const char* path,
                                   const char* interface, const char* name);

 private:
  fw::gio::GRef<GDBusConnection> connection_;
};

class StandInWatcher {
 public:
  // Owns org.kde.StatusNotifierWatcher on the session bus; check ok().
  StandInWatcher();
  ~StandInWatcher();
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  bool ok() const { return registration_ != 0 && owns_name_; }
  // The bus names that registered an item (as the item gave them), oldest first.
  const std::vector<std::string>& items() const { return items_; }
  bool wait_for_item(std::chrono::milliseconds timeout = kWait) const;

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);

  BusClient bus_;
  guint registration_ = 0;
  bool owns_name_ = false;
  std::vector<std::string> items_;
};

// The launcher's view: every com.canonical.Unity.LauncherEntry Update on the bus.
struct LauncherUpdate {
  std::string app_uri;
  std::optional<gint64> count;
  std::optional<bool> count_visible;
};
class LauncherListener {
 public:
  LauncherListener();
  ~LauncherListener();
  bool ok() const { return bus_.ok() && subscription_ != 0; }
  const std::vector<LauncherUpdate>& updates() const { return updates_; }
  bool wait_for(size_t count, std::chrono::milliseconds timeout = kWait) const;

 private:
  BusClient bus_;
  guint subscription_ = 0;
  std::vector<LauncherUpdate> updates_;
};

}  // namespace e2e
