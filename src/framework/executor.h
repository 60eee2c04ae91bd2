// The async runtime: a few worker threads that run coroutine tasks, and a growable pool of
// threads for blocking jobs. A task awaits a blocking job without holding a worker:
//
//   base::Result<int> r = co_await executor.blocking([] { return slow(); });
#pragma once

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "framework/task.h"

namespace fw {

class Executor {
 public:
  explicit Executor(unsigned workers = 2);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Starts `task` on a worker; it owns itself until it finishes.
  void spawn(Task<void> task);

  // Resumes the awaiting coroutine on a worker.
  auto schedule() { return ScheduleAwaiter{this}; }

  // Runs `job` on a thread that may block and resumes the awaiting coroutine on a worker with
  // the job's value, or with a failure text when the job threw or the runtime is shutting down.
  template <class F>
  auto blocking(F job) {
    using R = std::invoke_result_t<F&>;
    return BlockingAwaiter<R, F>{this, std::move(job), std::nullopt};
  }

 private:
  struct Shared;

  struct ScheduleAwaiter {
    Executor* executor;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { executor->resume_on_worker(h); }
    void await_resume() const noexcept {}
  };

  template <class R>
  using Outcome = base::Result<std::conditional_t<std::is_void_v<R>, std::monostate, R>>;

  template <class R, class F>
  struct BlockingAwaiter {
    Executor* executor;
    F job;
    std::optional<Outcome<R>> outcome;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      bool accepted = executor->run_blocking([this, h] {
        outcome.emplace(run_job());
        executor_resume(h);
      });
      if (!accepted) {
        outcome.emplace(base::fail("the task runtime is shutting down"));
        executor->resume_on_worker(h);
      }
    }
    Outcome<R> await_resume() { return std::move(*outcome); }

   private:
    Outcome<R> run_job() {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          return std::monostate{};
        } else {
          return job();
        }
      } catch (const std::exception& e) {
        return base::fail(std::string(e.what()));
      } catch (...) {
        return base::fail("the blocking task failed");
      }
    }
    void executor_resume(std::coroutine_handle<> h) { executor->resume_on_worker(h); }
  };

  void resume_on_worker(std::coroutine_handle<> h);
  bool run_blocking(std::function<void()> job);

  std::shared_ptr<Shared> shared_;
};

}  // namespace fw
