// A lazy coroutine task. Awaiting a Task starts it and resumes the awaiter when it finishes,
// so async work (a command waiting for a blocking job) holds no thread while it waits.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace fw {

template <class T>
class Task;

namespace detail {

struct ResumeContinuation {
  bool await_ready() noexcept { return false; }
  template <class Promise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
    auto next = self.promise().continuation;
    return next ? next : std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::suspend_always initial_suspend() noexcept { return {}; }
  ResumeContinuation final_suspend() noexcept { return {}; }
  // Expected failures travel as values; an exception escaping a task is a programming error.
  void unhandled_exception() noexcept { std::terminate(); }
};

}  // namespace detail

namespace detail {

// What every Task holds: the coroutine's handle, owned, and the awaiting that starts it.
template <class Promise>
class TaskBase {
 public:
  TaskBase(TaskBase&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  TaskBase& operator=(TaskBase&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~TaskBase() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    handle_.promise().continuation = awaiter;
    return handle_;
  }

 protected:
  explicit TaskBase(std::coroutine_handle<Promise> h) : handle_(h) {}
  std::coroutine_handle<Promise> handle_;
};

template <class T>
struct ValuePromise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  void return_value(T v) { value.emplace(std::move(v)); }
};

struct VoidPromise : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task : public detail::TaskBase<detail::ValuePromise<T>> {
 public:
  using promise_type = detail::ValuePromise<T>;
  T await_resume() { return std::move(*this->handle_.promise().value); }

 private:
  friend promise_type;
  explicit Task(std::coroutine_handle<promise_type> h) : detail::TaskBase<promise_type>(h) {}
};

template <>
class [[nodiscard]] Task<void> : public detail::TaskBase<detail::VoidPromise> {
 public:
  using promise_type = detail::VoidPromise;
  void await_resume() noexcept {}

 private:
  friend promise_type;
  explicit Task(std::coroutine_handle<promise_type> h) : detail::TaskBase<promise_type>(h) {}
};

namespace detail {

template <class T>
Task<T> ValuePromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<ValuePromise<T>>::from_promise(*this));
}

inline Task<void> VoidPromise::get_return_object() {
  return Task<void>(std::coroutine_handle<VoidPromise>::from_promise(*this));
}

}  // namespace detail

}  // namespace fw
