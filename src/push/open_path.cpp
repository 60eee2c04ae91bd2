#include "push/open_path.h"

#include <utility>

#include "base/locked.h"

namespace push {
namespace {
// Its own lock, never taken together with the waiting-requests lock.
base::Locked<std::optional<std::string>>& pending_open_path() {
  static auto* slot = new base::Locked<std::optional<std::string>>;
  return *slot;
}
}  // namespace

void store_open_path(std::string path) { pending_open_path().set(std::move(path)); }

std::optional<std::string> take_open_path() { return pending_open_path().exchange(std::nullopt); }

}  // namespace push
