// The async runtime: tasks await blocking jobs without holding a worker.
#include "framework/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

fw::Task<int> add_after_blocking(fw::Executor& executor, int a, int b) {
  auto slept = [a] {
    std::this_thread::sleep_for(10ms);
    return a;
  };
  base::Result<int> first = co_await executor.blocking(slept);
  co_return first.value() + b;
}

TEST(Executor, ATaskAwaitsABlockingJobAndGetsItsValue) {
  fw::Executor executor(1);
  std::promise<int> done;
  executor.spawn([](fw::Executor& ex, std::promise<int>& out) -> fw::Task<void> {
    int sum = co_await add_after_blocking(ex, 40, 2);
    out.set_value(sum);
  }(executor, done));
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), 42);
}

TEST(Executor, BlockingJobsDoNotHoldTheWorkers) {
  // One worker, many tasks each waiting on a job that only finishes once all have started:
  // if a wait held the worker, the later tasks could never start.
  fw::Executor executor(1);
  static constexpr int kTasks = 20;
  std::atomic<int> started{0}, finished{0};
  std::promise<void> all_done;
  for (int i = 0; i < kTasks; ++i) {
    executor.spawn([](fw::Executor& ex, std::atomic<int>& started, std::atomic<int>& finished,
                      std::promise<void>& all_done) -> fw::Task<void> {
      ++started;
      auto wait_for_everyone = [&started] {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (started.load() < kTasks && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(1ms);
        return started.load();
      };
      auto seen = co_await ex.blocking(wait_for_everyone);
      EXPECT_EQ(seen.value(), kTasks);
      if (++finished == kTasks) all_done.set_value();
    }(executor, started, finished, all_done));
  }
  EXPECT_EQ(all_done.get_future().wait_for(20s), std::future_status::ready);
}

TEST(Executor, AJobThatThrowsGivesAFailureText) {
  fw::Executor executor(1);
  std::promise<std::string> text;
  executor.spawn([](fw::Executor& ex, std::promise<std::string>& out) -> fw::Task<void> {
    auto job = []() -> int { throw std::runtime_error("disk on fire"); };
    auto result = co_await ex.blocking(job);
    out.set_value(result ? "no failure" : result.error());
  }(executor, text));
  auto f = text.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), "disk on fire");
}

// The app may go while a push wait (a blocking job of up to a minute) is still running. The
// executor then destroys the waiting task at once, and the job, when it ends, reaches
// neither the executor nor the task.
TEST(Executor, DestroyedWhileABlockingJobRunsDestroysTheWaitingTask) {
  struct Shared {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> resumed{false};
    std::atomic<bool> task_destroyed{false};
  };
  struct NoteDestruction {
    std::atomic<bool>& flag;
    ~NoteDestruction() { flag = true; }
  };
  auto shared = std::make_shared<Shared>();
  auto executor = std::make_unique<fw::Executor>(1);
  executor->spawn([](fw::Executor& ex, std::shared_ptr<Shared> shared) -> fw::Task<void> {
    NoteDestruction note{shared->task_destroyed};
    auto job = [shared] {
      shared->started.set_value();
      shared->released.wait();
      return 1;
    };
    auto result = co_await ex.blocking(job);
    shared->resumed = true;
  }(*executor, shared));
  ASSERT_EQ(shared->started.get_future().wait_for(10s), std::future_status::ready);

  executor.reset();
  EXPECT_TRUE(shared->task_destroyed) << "the waiting task went with the executor";

  shared->release.set_value();
  // The job's thread lets go of its copy once the job has ended and its outcome is dropped.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (shared.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(shared.use_count(), 1) << "the job never ended";
  EXPECT_FALSE(shared->resumed) << "nothing may run after the executor is gone";
}

}  // namespace
