#include "base/locked.h"
#include "push/app.h"

namespace push {
namespace {
// Never destroyed, as a system callback may still ask for it while the process ends. It
// holds the app weakly: the app's windows, its web views and its platform go when the app
// does, not when the process ends.
base::Locked<std::weak_ptr<fw::AppCore>>& handle_slot() {
  static auto* slot = new base::Locked<std::weak_ptr<fw::AppCore>>;
  return *slot;
}
}  // namespace

bool set_app_handle(const fw::AppHandle& app) {
  return handle_slot().update([&](std::weak_ptr<fw::AppCore>& held) {
    if (!held.expired()) return false;
    held = app.weak();
    return true;
  });
}

std::optional<fw::AppHandle> app_handle() { return fw::AppHandle::from_weak(handle_slot().get()); }

}  // namespace push
