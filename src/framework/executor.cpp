#include "framework/executor.h"

#include <chrono>
#include <unordered_set>

namespace fw {
namespace {

// Blocking threads are few in practice (push waits); the cap only guards against a flood.
constexpr unsigned kMaxBlockingThreads = 64;
constexpr auto kIdleBlockingThreadLifetime = std::chrono::seconds(10);

}  // namespace

struct Executor::Shared : std::enable_shared_from_this<Shared> {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::coroutine_handle<>> runnable;
  bool stopping = false;

  std::condition_variable blocking_ready;
  std::deque<std::function<void()>> blocking_jobs;
  unsigned blocking_threads = 0;
  unsigned blocking_idle = 0;

  std::vector<std::thread> workers;
  // The outermost frame of every spawned task that has not finished.
  std::unordered_set<void*> spawned;
};

// The outermost frame of a spawned task: it owns the task (and through it every frame the
// task awaits) and destroys itself when the task ends. The executor's shared state knows it
// until then, so that an executor going away can destroy what is still waiting.
struct Executor::Detached {
  struct promise_type {
    std::shared_ptr<Shared> shared;

    promise_type(const std::shared_ptr<Shared>& s, Task<void>&) : shared(s) {
      std::lock_guard lock(shared->mutex);
      shared->spawned.insert(std::coroutine_handle<promise_type>::from_promise(*this).address());
    }
    ~promise_type() {
      std::lock_guard lock(shared->mutex);
      shared->spawned.erase(std::coroutine_handle<promise_type>::from_promise(*this).address());
    }
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

Executor::Detached Executor::run_detached(std::shared_ptr<Shared> shared, Task<void> task) {
  co_await ScheduleAwaiter{shared.get()};
  co_await std::move(task);
}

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
  // The last reference to what owns the executor may go with a task that ends on a worker;
  // that worker cannot wait for itself, and it touches only the shared state from here on.
  for (auto& t : shared_->workers) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  // No worker runs a task now, and none will: what is left waits for a blocking job or was
  // refused its resumption. Blocking threads hold the shared state, not the frames.
  std::unordered_set<void*> waiting;
  {
    std::lock_guard lock(shared_->mutex);
    waiting.swap(shared_->spawned);
  }
  for (void* frame : waiting) std::coroutine_handle<>::from_address(frame).destroy();
}

void Executor::spawn(Task<void> task) { run_detached(shared_, std::move(task)); }

void Executor::resume_on_worker(Shared* caller_shared, std::coroutine_handle<> h) {
  // Our own reference: once `h` is queued the task may finish and take the executor, and
  // with it the caller's reference, before the notification below.
  std::shared_ptr<Shared> shared = caller_shared->shared_from_this();
  {
    std::lock_guard lock(shared->mutex);
    if (shared->stopping) return;
    shared->runnable.push_back(h);
  }
  shared->ready.notify_one();
}

bool Executor::run_blocking(Shared* caller_shared, std::function<void()> job) {
  std::shared_ptr<Shared> shared = caller_shared->shared_from_this();  // see resume_on_worker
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
      next = nullptr;  // what the job holds goes before the lock is taken again
      lock.lock();
    }
    --shared->blocking_threads;
  }).detach();
  return true;
}

}  // namespace fw
