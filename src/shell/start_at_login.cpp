#include "shell/start_at_login.h"

namespace tarnwick {

fw::MenuItem start_at_login_item(const fw::AppHandle& app) {
  auto login = app.login_item();
  fw::MenuItem item =
      fw::MenuItem::check("start_at_login", "Start at Login", login && (*login)->enabled());
  item.enabled = login.has_value();
  return item;
}

void set_start_at_login(const fw::AppHandle& app, bool on) {
  // A failure leaves the system as it was; the menu has nowhere to say so, and the item shows
  // the truth again at the next start.
  if (auto login = app.login_item()) (void)(*login)->set_enabled(on);
}

}  // namespace tarnwick
