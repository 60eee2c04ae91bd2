#include "shell/external.h"

#include <utility>

#include "framework/outside_schemes.h"
#include "shell/notification_budget.h"
#include "url/url.h"

namespace tarnwick {

base::Status open_external(const fw::AppHandle& app, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return base::fail(std::string(url::describe(parsed.error())));
  if (!fw::goes_outside(parsed->scheme()))
    return base::fail("Only web and email links open outside the app.");
  auto opener = app.url_opener();
  if (!opener) return base::fail(opener.error());
  return (*opener)->open(parsed->href());
}

void notify(const fw::AppHandle& app, std::string_view window_label, std::string_view title,
            std::string_view body, fw::Notifier::Done done) {
  auto notifier = app.notifier();
  if (!notifier) return done(base::fail(notifier.error()));
  auto budgets = app.state<NotificationBudgets>();
  if (!budgets) return done(base::fail("notifications are not set up"));
  // Nothing is shown past the budget.
  if (!budgets->take(window_label)) return done(base::fail(kNotificationsHeldBack));
  (*notifier)->show(title, body, std::move(done));
}

}  // namespace tarnwick
