// One-shot timers of the event loop. What the window does by itself after a delay (asking
// again for a page that failed to load) runs on these, so that a test can run the timers
// when it chooses instead of waiting out real seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace fw {

class Timers {
 public:
  using Id = std::uint64_t;
  virtual ~Timers() = default;
  // Runs `task` on the main thread once `delay` has passed. Main thread only.
  virtual Id start(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // A timer that has not run yet never will; unknown and finished ids are ignored.
  virtual void cancel(Id id) = 0;
};

}  // namespace fw
