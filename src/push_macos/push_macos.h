// macOS push: the notification-centre delegate, the application-delegate callbacks that
// receive the device token, and the PushSystem backend, all through the Objective-C run time's
// C interface (no Objective-C source), so the same code builds against GNU libobjc for tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "push/backend.h"
#include "push/system.h"

namespace push_macos {

inline constexpr const char* kDelegateClassName = "TarnwickPushDelegate";

// Where a clicked notification's path goes (the portable click routing in the app).
using ClickRouter = push::ClickRouter;

// On the main thread: adds the token callbacks to the application delegate's class (if there
// is a delegate, and without replacing methods it already has), builds the
// TarnwickPushDelegate class once, and makes one instance of it, kept for the life of the
// process, the notification centre's delegate. Clicks go to `route`. Off the main thread it
// does nothing and returns false. A run time that cannot create the class or the instance is
// broken: the process aborts with a message saying what failed.
bool install_push_delegate(ClickRouter route);

// The backend that asks UNUserNotificationCenter for authorization and NSApplication for
// remote-notification registration.
std::shared_ptr<push::PushSystem> make_push_system();

// Both of the above, as the push backend a macOS app hands to the shell.
push::Backend backend();

}  // namespace push_macos
