// What the shell calls: push wired to the running application (fw::AppHandle).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "framework/app.h"
#include "framework/command.h"
#include "framework/task.h"
#include "push/backend.h"

namespace push {

// The process-wide application handle: the first call fills it and returns true; later calls
// change nothing and return false while that app lives. It does not keep the app alive: once
// the app is gone it is empty, and the next call fills it again. The shell's setup step fills
// it.
bool set_app_handle(const fw::AppHandle& app);
std::optional<fw::AppHandle> app_handle();

// Installs `backend`, its clicks going to route_notification_click. Does nothing and returns
// false off the main thread. Call once during setup.
bool install_push_backend(const fw::AppHandle& app, const Backend& backend);
// The same, for a caller that already knows which thread it is on.
bool install_push_backend(const Backend& backend, bool on_main_thread);

// The page's push-registration command: resolves with the registration object or rejects
// with a message for the user. Uses the installed backend's system.
fw::Task<base::Result<nlohmann::json>> request_push(fw::AppHandle app);
// Runs request_push on the app's executor and settles `reply` with its result.
void start_request_push(const fw::AppHandle& app, fw::Responder reply);

// A notification click with the payload's path, routed to the app in the handle slot (the
// path is still kept for take_open_path when the slot is empty). Any thread.
void route_notification_click(std::optional<std::string> path);

}  // namespace push
