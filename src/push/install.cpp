/*
 * Chooses the push system at compile time and publishes it only once the delegate is installed or,
 * off Apple platforms, once the caller is known to be on the main thread.
 */
#include <memory>

#include "push/app.h"
#include "push/system.h"

#if defined(__APPLE__)
#include "push_macos/push_macos.h"
#endif

namespace push {

bool install_push_delegate(bool on_main_thread) {
#if defined(__APPLE__)
  (void)on_main_thread;  // the delegate checks the thread itself
  if (!push_macos::install_push_delegate(
          [](std::optional<std::string> path) { route_notification_click(std::move(path)); }))
    return false;
  set_push_system(push_macos::make_push_system());
  return true;
#else
  if (!on_main_thread) return false;
  set_push_system(std::make_shared<LinuxPushSystem>());
  return true;
#endif
}

}  // namespace push
