#include "shell/external.h"

namespace tarnwick {

base::Status open_external(const fw::AppHandle& app, std::string_view address, bool user_gesture) {
  return app.open_outside(address, user_gesture);
}

base::Status notify(const fw::AppHandle& app, std::string_view title, std::string_view body) {
  auto notifier = app.notifier();
  if (!notifier) return base::fail(notifier.error());
  return (*notifier)->show(title, body);
}

}  // namespace tarnwick
