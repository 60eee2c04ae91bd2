#include "shell/start_at_login.h"

#include "shell/keep_running.h"

namespace tarnwick {

fw::MenuItem start_at_login_item(const fw::AppHandle& app) {
  auto login = app.login_item();
  const StartAtLoginRequests requests = app.state<BackgroundState>()->start_at_login.get();
  const bool shown = requests.waiting > 0 ? requests.asked : login && (*login)->enabled();
  fw::MenuItem item = fw::MenuItem::check("start_at_login", "Start at Login", shown);
  item.enabled = login.has_value();
  return item;
}

void set_start_at_login(const fw::AppHandle& app, bool on) {
  auto login = app.login_item();
  if (!login) return;
  // The system answers later (a sandboxed app's request may wait on the person's choice in
  // the desktop's dialog). Meanwhile the item shows `on`, as the click left it, also in a menu
  // built again for something else.
  app.state<BackgroundState>()->start_at_login.update([on](StartAtLoginRequests& requests) {
    ++requests.waiting;
    requests.asked = on;
  });
  (*login)->set_enabled(on, [weak = app.weak(), on](base::Result<bool> now) {
    auto app = fw::AppHandle::from_weak(weak);
    if (!app) return;
    // Requests are answered in order: until the last one is, the item shows what it asked.
    const bool last = app->state<BackgroundState>()->start_at_login.update(
        [](StartAtLoginRequests& requests) { return --requests.waiting == 0; });
    if (!last) return;
    auto item = app->login_item();
    if (!item) return;
    // A failure leaves the system as it was; the menu has nowhere to say why, but the item
    // goes back to the truth, as it does when the person refused.
    const bool starts_at_login = now ? *now : (*item)->enabled();
    // Built again only when it shows something else: a new bar replaces the menus' widgets.
    if (starts_at_login != on) app->rebuild_menu();
  });
}

}  // namespace tarnwick
