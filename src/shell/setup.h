#pragma once

#include "framework/app.h"
#include "push/backend.h"

namespace tarnwick {

// Runs once on the main thread when the event loop is ready: publishes the application
// handle, installs the push backend, loads the saved server and opens the main window on
// the Connect page.
base::Status setup_app(const fw::AppHandle& app, const push::Backend& push_backend);

}  // namespace tarnwick
