#include "push/waiters.h"

#include <vector>

#include "base/locked.h"

namespace push {
namespace {

// Never destroyed: a system callback may still deliver while the process is exiting.
base::Locked<std::vector<OutcomeSender>>& push_waiters() {
  static auto* waiters = new base::Locked<std::vector<OutcomeSender>>;
  return *waiters;
}

}  // namespace

void add_push_waiter(OutcomeSender sender) {
  push_waiters().update(
      [&](std::vector<OutcomeSender>& senders) { senders.push_back(std::move(sender)); });
}

void deliver_push_result(const PushOutcome& outcome) {
  // Taken out first, so no sender is called with the lock held.
  const std::vector<OutcomeSender> taken = push_waiters().exchange({});
  for (const OutcomeSender& sender : taken) sender.send(outcome);
}

std::size_t push_waiter_count() {
  return push_waiters().update(
      [](const std::vector<OutcomeSender>& senders) { return senders.size(); });
}

}  // namespace push
