/*
 * Passes addresses and notifications on to the framework, with the window's notification budget in
 * front of the notifier.
 */
#include "shell/external.h"

#include <utility>

#include "shell/notification_budget.h"

namespace tarnwick {

base::Status open_external(const fw::AppHandle& app, std::string_view address, bool user_gesture) {
  return app.open_outside(address, user_gesture);
}

void notify(const fw::AppHandle& app, std::string_view window_label, std::string_view title,
            std::string_view body, fw::Notifier::Done done) {
  auto notifier = app.notifier();
  // Looked at before the budget, so a window spends nothing from it when there is no notifier;
  // done still gets the error at once.
  if (!notifier) return done(base::fail(notifier.error()));
  auto budgets = app.state<NotificationBudgets>();
  if (!budgets) return done(base::fail("notifications are not set up"));
  // Nothing is shown past the budget.
  if (!budgets->take(window_label)) return done(base::fail(kNotificationsHeldBack));
  (*notifier)->show(title, body, std::move(done));
}

}  // namespace tarnwick
