#include "push/system.h"

#include <mutex>

#include "push/waiters.h"

namespace push {

void LinuxPushSystem::request_authorization(unsigned /*options*/,
                                            AuthorizationCompletion completion) {
  completion(false, std::string(kLinuxUnavailableMessage));
}

// Not reached through the request flow (authorization is never granted here), but anyone
// calling it directly gets the same answer instead of a request left waiting.
void LinuxPushSystem::register_for_remote_notifications() {
  deliver_push_result(PushOutcome::failure(std::string(kLinuxUnavailableMessage)));
}

namespace {
struct SystemSlot {
  std::mutex mutex;
  std::shared_ptr<PushSystem> system;
};
SystemSlot& system_slot() {
  static auto* slot = new SystemSlot;
  return *slot;
}
}  // namespace

void set_push_system(std::shared_ptr<PushSystem> system) {
  SystemSlot& slot = system_slot();
  std::lock_guard lock(slot.mutex);
  slot.system = std::move(system);
}

std::shared_ptr<PushSystem> push_system() {
  SystemSlot& slot = system_slot();
  std::lock_guard lock(slot.mutex);
  return slot.system;
}

}  // namespace push
