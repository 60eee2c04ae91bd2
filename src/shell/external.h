// Sending addresses and notifications to the system.
#pragma once

#include <string_view>

#include "base/result.h"
#include "framework/app.h"

namespace tarnwick {

// Opens an http, https or mailto address with the default application, in its normalized
// form; without a user gesture only now and then (fw::HandOffGate).
base::Status open_external(const fw::AppHandle& app, std::string_view address, bool user_gesture);

// Shows one system notification for the page of the window `window_label`, within that
// window's notification budget; title and body pass unchanged. Never waits for the service:
// `done` gets the outcome later, or at once when the budget is spent.
void notify(const fw::AppHandle& app, std::string_view window_label, std::string_view title,
            std::string_view body, fw::Notifier::Done done);

}  // namespace tarnwick
