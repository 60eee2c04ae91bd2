#include "push/system.h"

#include "base/locked.h"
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
base::Locked<std::shared_ptr<PushSystem>>& system_slot() {
  static auto* slot = new base::Locked<std::shared_ptr<PushSystem>>;
  return *slot;
}
}  // namespace

void set_push_system(std::shared_ptr<PushSystem> system) { system_slot().set(std::move(system)); }

std::shared_ptr<PushSystem> push_system() { return system_slot().get(); }

}  // namespace push
