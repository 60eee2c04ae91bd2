// The async runtime: a few worker threads that run coroutine tasks, and a growable pool of
// threads for blocking jobs. A task awaits a blocking job without holding a worker:
//
//   base::Result<int> r = co_await executor.blocking([] { return slow(); });
#pragma once

#include <atomic>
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
  auto schedule() { return ScheduleAwaiter{shared_.get()}; }

  // Runs `job` on a thread that may block and resumes the awaiting coroutine on a worker with
  // the job's value, or with a failure text when the job threw or the runtime is shutting down.
  template <class F>
  auto blocking(F job) {
    using R = std::invoke_result_t<F&>;
    return BlockingAwaiter<R, F>(shared_.get(), new BlockingJob<R, F>(std::move(job)));
  }

 private:
  struct Shared;
  struct Detached;
  static Detached run_detached(std::shared_ptr<Shared> shared, Task<void> task);

  // Awaiters own nothing that a second destruction could release twice: GCC 12 destroys a
  // temporary of a co_await expression twice when the coroutine is resumed on another
  // thread. The shared state outlives them (the executor, the task's outer frame and every
  // thread that may resume a task hold it).
  struct ScheduleAwaiter {
    Shared* shared;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { resume_on_worker(shared, h); }
    void await_resume() const noexcept {}
  };

  template <class R>
  using Outcome = base::Result<std::conditional_t<std::is_void_v<R>, std::monostate, R>>;

  // The job and its outcome live outside the awaiting coroutine: an executor destroyed while
  // the job runs destroys the waiting task, and the job must not reach into its frame then.
  // Two owners: the awaiter and the thread's copy of the job.
  template <class R, class F>
  struct BlockingJob {
    explicit BlockingJob(F j) : job(std::move(j)) {}

    F job;
    std::optional<Outcome<R>> outcome;
    std::atomic<int> owners{2};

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
    static void release(BlockingJob* job) {
      if (job->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete job;
    }
  };

  template <class R, class F>
  class BlockingAwaiter {
   public:
    BlockingAwaiter(Shared* shared, BlockingJob<R, F>* state) : shared_(shared), state_(state) {}
    BlockingAwaiter(const BlockingAwaiter&) = delete;
    BlockingAwaiter& operator=(const BlockingAwaiter&) = delete;
    // Idempotent: a second run finds nothing left to release.
    ~BlockingAwaiter() {
      if (auto* state = std::exchange(state_, nullptr)) BlockingJob<R, F>::release(state);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      // The thread that runs the job resumes the task through the shared state alone; once
      // the executor is stopping, that resumption is refused and the task stays suspended
      // until the executor destroys it.
      std::shared_ptr<BlockingJob<R, F>> job(state_, &BlockingJob<R, F>::release);
      Shared* shared = shared_;
      bool accepted = run_blocking(shared, [shared, job, h] {
        job->run();
        resume_on_worker(shared, h);
      });
      if (!accepted) {
        state_->outcome.emplace(base::fail("the task runtime is shutting down"));
        resume_on_worker(shared, h);
      }
    }
    Outcome<R> await_resume() {
      Outcome<R> outcome = std::move(*state_->outcome);
      BlockingJob<R, F>::release(std::exchange(state_, nullptr));
      return outcome;
    }

   private:
    Shared* shared_;
    BlockingJob<R, F>* state_;
  };

  // Both are refused once the executor is stopping; a refused handle stays suspended.
  static void resume_on_worker(Shared* shared, std::coroutine_handle<> h);
  static bool run_blocking(Shared* shared, std::function<void()> job);

  std::shared_ptr<Shared> shared_;
};

}  // namespace fw
