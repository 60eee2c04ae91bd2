// Every limit on notifications, in one place. What a page may have shown: a few at once, then
// one more every few seconds (a token bucket per window), so that a page cannot flood the
// desktop faster than a person can read, nor keep the notification service busy for everyone
// else. Behind it two guards against a flood of calls: the page's bridge refuses calls past a
// few waiting ones, and the backend fails calls past a few waiting for the service.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// Why a notification past the budget was not shown.
inline constexpr const char* kNotificationsHeldBack =
    "tarnwick shows only a few notifications every few seconds; this one was not shown.";

struct NotificationLimits {
  int burst = 5;                           // shown at once after a quiet spell
  std::chrono::milliseconds refill{2000};  // one more each time this passes
  // How many notify calls of a page may wait for an answer at once; the page's bridge refuses
  // more (with the text above) before they reach the app. More than the burst, so the
  // budget, not this, decides what is shown.
  int waiting = 8;
  // How many notifications may wait for the notification service's answer at once; the
  // backend fails more at once instead of queueing them on the bus.
  int in_flight = 8;
};
inline constexpr NotificationLimits kNotificationLimits{};

class NotificationBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NotificationBudget(NotificationLimits limits = {});
  // Spends one notification at `now`; false, spending nothing, when none is left. The
  // budget starts full at the first call.
  bool take(Clock::time_point now);

 private:
  void earn(Clock::time_point now);

  NotificationLimits limits_;
  int left_;
  // Where the next refill period starts counting; unset until the first call.
  std::optional<Clock::time_point> counting_from_;
};

// One budget per window (by label), on one clock. Any thread.
class NotificationBudgets {
 public:
  using Now = std::function<NotificationBudget::Clock::time_point()>;

  explicit NotificationBudgets(Now now = NotificationBudget::Clock::now,
                               NotificationLimits limits = {});
  bool take(std::string_view window_label);

 private:
  Now now_;
  NotificationLimits limits_;
  std::mutex mutex_;
  std::map<std::string, NotificationBudget, std::less<>> windows_;
};

}  // namespace fw
