// A one-receiver, unbounded channel of push outcomes. Sending never blocks and never fails:
// an outcome sent after the receiver is gone is dropped, which is how an answer that arrives
// after a request gave up disappears without anyone having to unregister.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "push/outcome.h"

namespace push {

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<PushOutcome> queue;
  bool receiver_alive = true;
};
}  // namespace detail

class OutcomeSender {
 public:
  explicit OutcomeSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

  void send(PushOutcome outcome) const;

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class OutcomeReceiver {
 public:
  explicit OutcomeReceiver(std::shared_ptr<detail::ChannelState> state)
      : state_(std::move(state)) {}
  ~OutcomeReceiver();
  OutcomeReceiver(OutcomeReceiver&&) noexcept = default;
  OutcomeReceiver& operator=(OutcomeReceiver&&) noexcept = default;
  OutcomeReceiver(const OutcomeReceiver&) = delete;
  OutcomeReceiver& operator=(const OutcomeReceiver&) = delete;

  // Blocks until an outcome arrives or `wait` has passed on the monotonic clock; nullopt on
  // time-out. A wait too long to express as a deadline waits without one.
  std::optional<PushOutcome> receive_for(std::chrono::steady_clock::duration wait);

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

std::pair<OutcomeSender, OutcomeReceiver> make_outcome_channel();

}  // namespace push
