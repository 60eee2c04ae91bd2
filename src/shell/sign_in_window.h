// A window's sign-in detour tied to the window: its navigations judged, its bar kept, and
// sign-in pop-ups opened with a detour of their own.
#pragma once

#include <memory>

#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

inline constexpr const char* kCancelSignIn = "Cancel";

class SignInWindow;

// Fills the navigation hooks of `spec` (predicate, hand-off, commits, pop-ups, home origin)
// for a window on the saved server; call `attach` with the window once it exists.
std::shared_ptr<SignInWindow> prepare_sign_in(fw::WindowSpec& spec, const fw::AppHandle& app,
                                              const ServerUrlCell& server);
void attach(SignInWindow& sign_in, const std::shared_ptr<fw::Window>& window);

}  // namespace tarnwick
