// System services the shell uses: notifications and the default-application URL opener.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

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
  virtual void show(std::string_view title, std::string_view body, Done done) = 0;
};

// Starting the app when the user logs in, in the background (with --background).
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Whether the app starts at login now, as the system has it (read each time).
  virtual bool enabled() const = 0;
  virtual base::Status set_enabled(bool enabled) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens `url` with the user's default application for its scheme; synchronous.
  virtual base::Status open(std::string_view url) = 0;
};

}  // namespace fw
