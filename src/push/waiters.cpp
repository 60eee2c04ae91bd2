#include "push/waiters.h"

#include <mutex>
#include <vector>

namespace push {
namespace {

struct Waiters {
  std::mutex mutex;
  std::vector<OutcomeSender> senders;
};

// Never destroyed: a system callback may still deliver while the process is exiting.
Waiters& push_waiters() {
  static auto* waiters = new Waiters;
  return *waiters;
}

}  // namespace

void add_push_waiter(OutcomeSender sender) {
  Waiters& w = push_waiters();
  std::lock_guard lock(w.mutex);
  w.senders.push_back(std::move(sender));
}

void deliver_push_result(const PushOutcome& outcome) {
  Waiters& w = push_waiters();
  std::lock_guard lock(w.mutex);
  std::vector<OutcomeSender> taken;
  taken.swap(w.senders);
  for (const OutcomeSender& sender : taken) sender.send(outcome);
}

std::size_t push_waiter_count() {
  Waiters& w = push_waiters();
  std::lock_guard lock(w.mutex);
  return w.senders.size();
}

}  // namespace push
