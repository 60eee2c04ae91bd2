#pragma once

#include "framework/app.h"
#include "push/backend.h"

namespace tarnwick {

// Runs once on the main thread when the event loop is ready: publishes the application
// handle, installs the push backend, loads the saved server and its pinned certificates, opens
// the main window (at the saved server's tasks when there is nothing to decide, else on the
// Connect page) and shows the tray item.
base::Status setup_app(const fw::AppHandle& app, const push::Backend& push_backend);

}  // namespace tarnwick
