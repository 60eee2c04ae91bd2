/*
 * Both ends share one state, so a sender may outlive the receiver; the mutex guards the queue and
 * the alive flag together.
 */
#include "push/channel.h"

namespace push {

void OutcomeSender::send(PushOutcome outcome) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return;
    state_->queue.push_back(std::move(outcome));
  }
  // Notified after unlocking, so the woken receiver need not wait for this thread to release the
  // mutex.
  state_->arrived.notify_one();
}

OutcomeReceiver::~OutcomeReceiver() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

std::optional<PushOutcome> OutcomeReceiver::receive_for(std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(state_->mutex);
  auto has_outcome = [this] { return !state_->queue.empty(); };
  const Clock::time_point now = Clock::now();
  // Compared by subtraction because now + wait could overflow; a 60-second wait passes and gets a
  // deadline.
  if (wait > Clock::time_point::max() - now) {
    state_->arrived.wait(lock, has_outcome);
  } else if (!state_->arrived.wait_until(lock, now + wait, has_outcome)) {
    return std::nullopt;
  }
  PushOutcome next = std::move(state_->queue.front());
  state_->queue.pop_front();
  return next;
}

std::pair<OutcomeSender, OutcomeReceiver> make_outcome_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {OutcomeSender(state), OutcomeReceiver(state)};
}

}  // namespace push
