// A value behind its own lock. The lock is held only to copy the value out, replace it, take
// it or change it in place, never across a call into the framework or the system, so two
// such locks are never held at once.
#pragma once

#include <mutex>
#include <utility>

namespace base {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Puts `value` in and returns what was there.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }
  // Runs `change` on the value with the lock held and returns what it returns. `change`
  // must not call out of this value (nothing of the framework, the system or another lock).
  template <class F>
  decltype(auto) update(F&& change) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace base
