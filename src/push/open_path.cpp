#include "push/open_path.h"

#include <mutex>
#include <utility>

namespace push {
namespace {
// Its own lock, never taken together with the waiting-requests lock.
struct PendingOpenPath {
  std::mutex mutex;
  std::optional<std::string> path;
};
PendingOpenPath& pending_open_path() {
  static auto* slot = new PendingOpenPath;
  return *slot;
}
}  // namespace

void store_open_path(std::string path) {
  PendingOpenPath& slot = pending_open_path();
  std::lock_guard lock(slot.mutex);
  slot.path = std::move(path);
}

std::optional<std::string> take_open_path() {
  PendingOpenPath& slot = pending_open_path();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.path, std::nullopt);
}

}  // namespace push
