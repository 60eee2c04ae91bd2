// What reached the notification daemon of the test session (dunst), read two ways: a bus
// monitor sees every Notify call exactly as it was sent, and dunst's own history tells
// what it showed.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "environment.h"
#include "gtk_refs.h"

namespace e2e {

struct SeenNotification {
  std::string app_name;
  std::string summary;
  std::string body;
  // Read from the bus only (dunst's history has neither).
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string desktop_entry;         // the hint, when given
};

class NotificationMonitor {
 public:
  // Starts monitoring the session bus; check `ok()`.
  NotificationMonitor();
  ~NotificationMonitor();
  NotificationMonitor(const NotificationMonitor&) = delete;
  NotificationMonitor& operator=(const NotificationMonitor&) = delete;

  bool ok() const { return static_cast<bool>(connection_); }
  const std::string& error() const { return error_; }
  std::vector<SeenNotification> seen() const;
  bool wait_for(size_t count, std::chrono::milliseconds timeout = kWait) const;
  // Waits until every Notify call that was answered before this one is in seen(): sends a
  // call of its own from another connection and waits for it, since the bus passes calls to
  // the monitor in the order it received them. That call is not kept in seen().
  bool catch_up(std::chrono::milliseconds timeout = kWait);

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data);

  fw::gio::GRef<GDBusConnection> connection_;
  std::string error_;
  mutable std::mutex mutex_;
  std::vector<SeenNotification> seen_;
};

// Closes dunst's open notifications (which moves them to its history) and returns the
// history, newest first.
std::vector<SeenNotification> dunst_history();

}  // namespace e2e
