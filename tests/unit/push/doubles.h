// Test doubles for the push core: a main thread of our own, an app and windows around it, and
// a push backend that follows a script.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/executor.h"
#include "push/access.h"
#include "push/request.h"
#include "push/system.h"
#include "push/waiters.h"

namespace push_test {

// A thread that runs posted tasks in order, standing in for the app's main thread.
class FakeMainThread {
 public:
  FakeMainThread() : thread_([this] { loop(); }) {}
  ~FakeMainThread() {
    stop();
    thread_.join();
  }

  bool post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return false;
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
    return true;
  }
  bool is_current() const { return std::this_thread::get_id() == thread_.get_id(); }
  std::thread::id id() const { return thread_.get_id(); }

  // Refuses everything posted from now on, as when the event loop is gone.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

  // Returns once every task posted before the call has run.
  void drain() {
    std::promise<void> done;
    if (post([&] { done.set_value(); })) done.get_future().wait();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopped_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::thread thread_;
};

class FakeWindow final : public push::WindowOps {
 public:
  // Every operation, in order, each noting whether it ran on the fake main thread.
  struct Op {
    std::string name;
    std::string script;
    bool on_main;
  };

  explicit FakeWindow(const FakeMainThread& main, bool fail = false) : main_(main), fail_(fail) {}

  base::Status show() override { return record("show", {}); }
  base::Status focus() override { return record("focus", {}); }
  base::Status eval(std::string_view script) override {
    return record("eval", std::string(script));
  }

  std::vector<Op> ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
  }

 private:
  base::Status record(std::string name, std::string script) {
    std::lock_guard lock(mutex_);
    ops_.push_back({std::move(name), std::move(script), main_.is_current()});
    if (fail_) return base::fail("the window is gone");
    return {};
  }

  const FakeMainThread& main_;
  bool fail_;
  mutable std::mutex mutex_;
  std::vector<Op> ops_;
};

class FakeApp final : public push::AppAccess {
 public:
  explicit FakeApp(std::string identifier = "org.example.tarnwick")
      : identifier_(std::move(identifier)) {}

  bool post_to_main(std::function<void()> task) const override {
    return main.post(std::move(task));
  }
  bool on_main_thread() const override { return main.is_current(); }
  std::string identifier() const override { return identifier_; }
  std::shared_ptr<push::WindowOps> window(std::string_view label) const override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  }

  mutable FakeMainThread main;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;

 private:
  std::string identifier_;
};

// A push backend that answers as scripted.
class ScriptedPushSystem final : public push::PushSystem {
 public:
  enum class Authorization { kGrant, kRefuse, kSilent };
  enum class Registration { kToken, kFail, kSilent };

  struct Script {
    Authorization authorization = Authorization::kGrant;
    std::optional<std::string> refusal_error;  // with kRefuse
    Registration registration = Registration::kSilent;
    std::string answer;  // the token with kToken, the message with kFail
  };

  explicit ScriptedPushSystem(Script script) : script_(std::move(script)) {}

  void request_authorization(unsigned options, AuthorizationCompletion completion) override {
    {
      std::lock_guard lock(mutex_);
      options_.push_back(options);
    }
    switch (script_.authorization) {
      case Authorization::kGrant:
        completion(true, std::nullopt);
        break;
      case Authorization::kRefuse:
        completion(false, script_.refusal_error);
        break;
      case Authorization::kSilent:
        break;  // never answers
    }
  }

  void register_for_remote_notifications() override {
    {
      std::lock_guard lock(mutex_);
      registration_threads_.push_back(std::this_thread::get_id());
    }
    registered_.notify_all();
    switch (script_.registration) {
      case Registration::kToken:
        push::deliver_push_result(push::PushOutcome::success(script_.answer));
        break;
      case Registration::kFail:
        push::deliver_push_result(push::PushOutcome::failure(script_.answer));
        break;
      case Registration::kSilent:
        break;
    }
  }

  // Blocks until registration has been asked for `count` times in all.
  void wait_for_registrations(std::size_t count) {
    std::unique_lock lock(mutex_);
    registered_.wait(lock, [&] { return registration_threads_.size() >= count; });
  }

  std::vector<unsigned> options() const {
    std::lock_guard lock(mutex_);
    return options_;
  }
  std::vector<std::thread::id> registration_threads() const {
    std::lock_guard lock(mutex_);
    return registration_threads_;
  }

 private:
  Script script_;
  mutable std::mutex mutex_;
  std::condition_variable registered_;
  std::vector<unsigned> options_;
  std::vector<std::thread::id> registration_threads_;
};

using PushResult = base::Result<nlohmann::json>;

// Runs the request flow on `executor`; the future is the page's answer.
inline std::future<PushResult> start_request(fw::Executor& executor,
                                             std::shared_ptr<const push::AppAccess> app,
                                             std::shared_ptr<push::PushSystem> system,
                                             std::chrono::steady_clock::duration wait) {
  auto answer = std::make_shared<std::promise<PushResult>>();
  std::future<PushResult> future = answer->get_future();
  executor.spawn([](fw::Executor& executor, std::shared_ptr<const push::AppAccess> app,
                    std::shared_ptr<push::PushSystem> system,
                    std::chrono::steady_clock::duration wait,
                    std::shared_ptr<std::promise<PushResult>> answer) -> fw::Task<void> {
    answer->set_value(
        co_await push::request_push(executor, std::move(app), std::move(system), wait));
  }(executor, std::move(app), std::move(system), wait, answer));
  return future;
}

// A wait that never runs out: answers in tests that use it must come from events.
inline constexpr auto kNoDeadline = std::chrono::steady_clock::duration::max();
// Short enough to keep the suite quick, for the cases that must run out.
inline constexpr auto kShortWait = std::chrono::milliseconds(50);
// How long a test waits for an answer that should come at once before calling it a failure;
// a guard against hanging the suite, not a timing claim.
inline constexpr auto kGuard = std::chrono::seconds(30);

}  // namespace push_test
