// A platform's push backend. The composition root (src/app) picks the one of its platform and
// hands it to the shell, which installs it during setup; push itself names no platform.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "push/system.h"

namespace push {

// Where a clicked notification's path goes.
using ClickRouter = std::function<void(std::optional<std::string> path)>;

struct Backend {
  // Puts the platform's notification hooks in place, clicks going to `route`; false when it
  // cannot (off the main thread).
  std::function<bool(bool on_main_thread, ClickRouter route)> install;
  // The system that the page's registration requests go to.
  std::function<std::shared_ptr<PushSystem>()> make_system;
};

// Linux: no hooks to install and no push service; registration is refused with a sentence
// that says so.
Backend linux_backend();

}  // namespace push
