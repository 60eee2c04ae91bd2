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

  // Starts `task` on a worker; it owns itself until it finishes. A task still waiting when
  // the executor is destroyed (on a blocking job, say) is destroyed with it, without running
  // further.
  void spawn(Task<void> task);

  // Resumes the awaiting coroutine on a worker.
  auto schedule() { return ScheduleAwaiter{shared_}; }

  // Runs `job` on a thread that may block and resumes the awaiting coroutine on a worker with
  // the job's value, or with a failure text when the job threw or the runtime is shutting down.
  template <class F>
  auto blocking(F job) {
    using R = std::invoke_result_t<F&>;
    return BlockingAwaiter<R, F>{shared_,
                                 std::make_shared<BlockingJob<R, F>>(BlockingJob<R, F>{std::move(job), std::nullopt})};
  }

 private:
  struct Shared;
  struct Detached;
  static Detached run_detached(std::shared_ptr<Shared> shared, Task<void> task);

  struct ScheduleAwaiter {
    std::shared_ptr<Shared> shared;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { resume_on_worker(shared, h); }
    void await_resume() const noexcept {}
  };

  template <class R>
  using Outcome = base::Result<std::conditional_t<std::is_void_v<R>, std::monostate, R>>;

  // The job and its outcome live outside the awaiting coroutine: an executor destroyed while
  // the job runs destroys the waiting task, and the job must not reach into its frame then.
  template <class R, class F>
  struct BlockingJob {
    F job;
    std::optional<Outcome<R>> outcome;

    void run() {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          outcome.emplace(std::monostate{});
        } else {
          outcome.emplace(job());
        }
      } catch (const std::exception& e) {
        outcome.emplace(base::fail(std::string(e.what())));
      } catch (...) {
        outcome.emplace(base::fail("the blocking task failed"));
      }
    }
  };

  template <class R, class F>
  struct BlockingAwaiter {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<BlockingJob<R, F>> state;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      // The thread that runs the job resumes the task through the shared state alone; once
      // the executor is stopping, that resumption is refused and the task stays suspended
      // until the executor destroys it.
      bool accepted = run_blocking(shared, [shared = shared, state = state, h] {
        state->run();
        resume_on_worker(shared, h);
      });
      if (!accepted) {
        state->outcome.emplace(base::fail("the task runtime is shutting down"));
        resume_on_worker(shared, h);
      }
    }
    Outcome<R> await_resume() { return std::move(*state->outcome); }
  };

  // Both are refused once the executor is stopping; a refused handle stays suspended.
  static void resume_on_worker(const std::shared_ptr<Shared>& shared, std::coroutine_handle<> h);
  static bool run_blocking(const std::shared_ptr<Shared>& shared, std::function<void()> job);

  std::shared_ptr<Shared> shared_;
};

}  // namespace fw
