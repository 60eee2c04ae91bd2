// What the push code needs from the running application, kept this small so the core does
// not depend on the framework's implementation: the shell adapts fw::AppHandle to it
// (push/app.h), tests use doubles.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace push {

// The window operations a notification click uses; main thread only.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual base::Status show() = 0;
  virtual base::Status focus() = 0;
  virtual base::Status eval(std::string_view script) = 0;
};

class AppAccess {
 public:
  virtual ~AppAccess() = default;
  // Runs `task` on the main thread; false when the event loop is gone. Any thread.
  virtual bool post_to_main(std::function<void()> task) const = 0;
  virtual bool on_main_thread() const = 0;
  // The app's bundle identifier, the topic a push is sent to.
  virtual std::string identifier() const = 0;
  // The window with this label, or null. Main thread only.
  virtual std::shared_ptr<WindowOps> window(std::string_view label) const = 0;
};

}  // namespace push
