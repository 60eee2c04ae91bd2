// The app's badge: the count a server page sets with navigator.setAppBadge, shown on the
// launcher's icon and in the tray item's tooltip. A page may change it a few times at once,
// then about once a second; the changes in between are folded into the latest one, which is
// shown when the budget allows, so the badge never ends on a stale count.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/notification_budget.h"

namespace tarnwick {

inline constexpr fw::NotificationLimits kBadgeLimits{/*burst=*/5,
                                                     /*refill=*/std::chrono::milliseconds(1000),
                                                     /*waiting=*/8, /*in_flight=*/8};
inline constexpr const char* kBadgeCallsHeldBack =
    "tarnwick changes the badge only a few times a second; this change was not made.";

struct BadgeState {
  fw::NotificationBudgets budgets{fw::NotificationBudget::Clock::now, kBadgeLimits};
  std::mutex mutex;
  // The latest count held back by the budget, and whether a retry is on its way.
  std::optional<std::optional<std::int64_t>> held;
  bool retry_pending = false;
  // Each page's own count; the launcher shows their sum.
  std::map<std::string, std::int64_t, std::less<>> counts;
};

// Sets the badge for the page of window `window_label`; nothing (or zero) clears it. The
// launcher shows the sum of the pages' counts.
void set_badge(const fw::AppHandle& app, std::string_view window_label,
               std::optional<std::int64_t> count);
// The count the page `window_label` set last; nothing for none.
std::optional<std::int64_t> badge_of(const fw::AppHandle& app, std::string_view window_label);

}  // namespace tarnwick
