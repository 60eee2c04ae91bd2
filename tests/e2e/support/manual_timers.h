// Timers that run only when the test says so, in the order they are due: a test of what the
// window does after a delay sees each step without waiting out real seconds, and knows that
// nothing ran by itself in between.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "framework/timers.h"

namespace e2e {

class ManualTimers final : public fw::Timers {
 public:
  Id start(std::chrono::milliseconds delay, std::function<void()> task) override {
    pending_.push_back({++last_id_, delay, std::move(task)});
    return last_id_;
  }
  void cancel(Id id) override {
    std::erase_if(pending_, [id](const Pending& p) { return p.id == id; });
  }

  // The delays of the timers waiting now, in the order they were started.
  std::vector<std::chrono::milliseconds> waiting() const {
    std::vector<std::chrono::milliseconds> out;
    for (const Pending& p : pending_) out.push_back(p.delay);
    return out;
  }
  // Runs the timer due first, as if its time had come; returns its delay, or nothing when
  // none waits.
  std::optional<std::chrono::milliseconds> run_next() {
    if (pending_.empty()) return std::nullopt;
    auto next =
        std::min_element(pending_.begin(), pending_.end(),
                         [](const Pending& a, const Pending& b) { return a.delay < b.delay; });
    Pending due = std::move(*next);
    pending_.erase(next);
    due.task();
    return due.delay;
  }

 private:
  struct Pending {
    Id id;
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  Id last_id_ = 0;
  std::vector<Pending> pending_;
};

}  // namespace e2e
