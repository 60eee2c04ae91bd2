#include "shell/setup.h"

#include <chrono>
#include <memory>
#include <utility>

#include "framework/notification_budget.h"
#include "push/app.h"
#include "shell/app_state.h"
#include "shell/badge.h"
#include "shell/certificates.h"
#include "shell/client_certificate.h"
#include "shell/keep_running.h"
#include "shell/launch_request.h"
#include "shell/navigation_policy.h"
#include "shell/page_script.h"
#include "shell/run.h"
#include "shell/server_commands.h"
#include "shell/server_list_store.h"
#include "shell/server_pages.h"
#include "shell/server_store.h"
#include "shell/sign_in_window.h"
#include "shell/tray.h"
#include "shell/zoom.h"

namespace tarnwick {

// How long the other servers' pages wait at most for the open one's first page.
constexpr std::chrono::milliseconds kOthersWaitAtMost{2000};

base::Status setup_app(const fw::AppHandle& app, const push::Backend& push_backend) {
  push::set_app_handle(app);
  push::install_push_backend(app, push_backend);

  auto state = app.state<AppState>();
  state->server_url->set(load_server_address(server_file_path(app)));
  // The list, and the move of an earlier version's sign-ins into the server's own session,
  // come before any web session opens its files.
  LoadedServerList loaded = load_server_list(app);
  ServerList servers = loaded.list;
  adopt_saved_server(servers, state->server_url->get());
  adopt_saved_zoom(servers, [&] { return load_zoom(zoom_file_path(app)); });
  move_into_own_sessions(app, servers);
  if (ServerEntry* shown = servers.open_server(); shown && state->server_url->get())
    shown->last_opened = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  state->servers.set(servers);
  // Before the first page loads, so a pinned server opens as if its certificate were trusted.
  trust_pinned_certificates(app);

  // The open server's page first, in the window (with none, the Connect page for the first
  // one, under the id it will get); the others once its first page has loaded and is on
  // screen, so that their pages do not compete with its first paint, or after a short while
  // without it, so that one that does not answer holds nobody up. Each loads on its own. What this
  // launch asked for (--server, --my-day, --add-server) comes then, with every server's page there
  // to be shown.
  auto others_started = std::make_shared<bool>(false);
  auto start_others = [weak = app.weak(), others_started,
                       request = app.state<LaunchOptions>()->request] {
    auto app = fw::AppHandle::from_weak(weak);
    if (!app || std::exchange(*others_started, true)) return;
    open_other_servers(*app);
    if (request) answer_launch_request(*app, *request);
  };
  ServerPageOptions options{.label = std::string(kMainPage),
                            .id = servers.open_server() ? servers.open : servers.next_server_id(),
                            .session = servers.open_session(),
                            .address = state->server_url->get(),
                            .start_url = start_at_tasks(app, *state),
                            .host = {},
                            .start_hidden = false,
                            .fill_in = {},
                            .on_settled = start_others};
  // Started in the background, the window stays hidden while the Connect page goes on to the
  // saved server; with none saved, the person is needed at once.
  options.start_hidden =
      app.state<LaunchOptions>()->background && state->server_url->get().has_value();
  state->shown_page.set(options.label);
  auto window = open_server_page(app, std::move(options));
  if (!window) return base::fail(window.error());
  // Saved once the page is on its way, off the path to its first request.
  if (servers != loaded.list) (void)save_server_list(app, servers);
  if (loaded.damage) (void)(*window)->show_toast(*loaded.damage);
  // The menu was built before the list was known: it lists the servers now.
  if (!servers.servers.empty()) app.rebuild_menu();
  app.post_to_main_after(kOthersWaitAtMost, start_others);

  show_tray_item(app);

  if (auto address = (*window)->asset_url())
    if (auto parsed = url::parse(*address)) state->connect_page_url.set(*parsed);
  return {};
}

}  // namespace tarnwick
