#include "framework/executor.h"

#include <chrono>

namespace fw {
namespace {

// Owns a spawned task until it finishes; destroys its own frame at the end.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

Detached run_detached(Executor& executor, Task<void> task) {
  co_await executor.schedule();
  co_await std::move(task);
}

// Blocking threads are few in practice (push waits); the cap only guards against a flood.
constexpr unsigned kMaxBlockingThreads = 64;
constexpr auto kIdleBlockingThreadLifetime = std::chrono::seconds(10);

}  // namespace

struct Executor::Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::coroutine_handle<>> runnable;
  bool stopping = false;

  std::condition_variable blocking_ready;
  std::deque<std::function<void()>> blocking_jobs;
  unsigned blocking_threads = 0;
  unsigned blocking_idle = 0;

  std::vector<std::thread> workers;
};

Executor::Executor(unsigned workers) : shared_(std::make_shared<Shared>()) {
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) {
    shared_->workers.emplace_back([shared = shared_] {
      std::unique_lock lock(shared->mutex);
      for (;;) {
        shared->ready.wait(lock, [&] { return shared->stopping || !shared->runnable.empty(); });
        if (shared->runnable.empty()) return;  // stopping and drained
        auto h = shared->runnable.front();
        shared->runnable.pop_front();
        lock.unlock();
        h.resume();
        lock.lock();
      }
    });
  }
}

Executor::~Executor() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->ready.notify_all();
  shared_->blocking_ready.notify_all();
  for (auto& t : shared_->workers) t.join();
  // Blocking threads are detached and hold the shared state; whatever they finish after this
  // point is dropped, since no worker is left to resume it.
}

void Executor::spawn(Task<void> task) { run_detached(*this, std::move(task)); }

void Executor::resume_on_worker(std::coroutine_handle<> h) {
  // Our own reference: once `h` is queued it may finish and take the executor with it before
  // the notification below.
  std::shared_ptr<Shared> shared = shared_;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->stopping) return;
    shared->runnable.push_back(h);
  }
  shared->ready.notify_one();
}

bool Executor::run_blocking(std::function<void()> job) {
  std::shared_ptr<Shared> shared = shared_;  // see resume_on_worker
  std::unique_lock lock(shared->mutex);
  if (shared->stopping) return false;
  shared->blocking_jobs.push_back(std::move(job));
  if (shared->blocking_idle > 0 || shared->blocking_threads >= kMaxBlockingThreads) {
    lock.unlock();
    shared->blocking_ready.notify_one();
    return true;
  }
  ++shared->blocking_threads;
  std::thread([shared] {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      ++shared->blocking_idle;
      bool woke = shared->blocking_ready.wait_for(lock, kIdleBlockingThreadLifetime, [&] {
        return shared->stopping || !shared->blocking_jobs.empty();
      });
      --shared->blocking_idle;
      if (!woke || shared->blocking_jobs.empty()) break;
      auto next = std::move(shared->blocking_jobs.front());
      shared->blocking_jobs.pop_front();
      lock.unlock();
      next();
      lock.lock();
    }
    --shared->blocking_threads;
  }).detach();
  return true;
}

}  // namespace fw
