#include <mutex>

#include "push/app.h"

namespace push {
namespace {
struct HandleSlot {
  std::mutex mutex;
  std::optional<fw::AppHandle> handle;
};
HandleSlot& handle_slot() {
  static auto* slot = new HandleSlot;
  return *slot;
}
}  // namespace

bool set_app_handle(const fw::AppHandle& app) {
  HandleSlot& slot = handle_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.handle) return false;
  slot.handle.emplace(app);
  return true;
}

std::optional<fw::AppHandle> app_handle() {
  HandleSlot& slot = handle_slot();
  std::lock_guard lock(slot.mutex);
  return slot.handle;
}

}  // namespace push
