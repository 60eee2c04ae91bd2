#include "framework/notification_budget.h"

#include <utility>

namespace fw {

NotificationBudget::NotificationBudget(NotificationLimits limits)
    : limits_(limits), left_(limits.burst) {}

bool NotificationBudget::take(Clock::time_point now) {
  earn(now);
  if (left_ <= 0) return false;
  --left_;
  return true;
}

// Adds one notification for each whole refill period since counting started, up to the
// burst; the part of a period that has passed carries over to the next call.
void NotificationBudget::earn(Clock::time_point now) {
  if (!counting_from_) {
    counting_from_ = now;
    return;
  }
  // A clock that went back earns nothing (and does not spend the time already counted).
  if (now <= *counting_from_) return;
  if (limits_.refill.count() <= 0) {
    left_ = limits_.burst;
    return;
  }
  const auto periods = (now - *counting_from_) / limits_.refill;
  if (periods >= limits_.burst - left_) {
    left_ = limits_.burst;
    counting_from_ = now;  // full: time spent full earns nothing later
  } else {
    left_ += static_cast<int>(periods);
    *counting_from_ += periods * limits_.refill;
  }
}

NotificationBudgets::NotificationBudgets(Now now, NotificationLimits limits)
    : now_(std::move(now)), limits_(limits) {}

bool NotificationBudgets::take(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  auto budget = windows_.find(window_label);
  if (budget == windows_.end())
    budget = windows_.emplace(std::string(window_label), NotificationBudget(limits_)).first;
  return budget->second.take(now_());
}

}  // namespace fw
