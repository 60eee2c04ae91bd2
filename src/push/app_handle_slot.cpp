#include "base/locked.h"
#include "push/app.h"

namespace push {
namespace {
// Set once; never destroyed, as a system callback may still ask for it while the process ends.
base::Locked<std::optional<fw::AppHandle>>& handle_slot() {
  static auto* slot = new base::Locked<std::optional<fw::AppHandle>>;
  return *slot;
}
}  // namespace

bool set_app_handle(const fw::AppHandle& app) {
  return handle_slot().update([&](std::optional<fw::AppHandle>& handle) {
    if (handle) return false;
    handle.emplace(app);
    return true;
  });
}

std::optional<fw::AppHandle> app_handle() { return handle_slot().get(); }

}  // namespace push
