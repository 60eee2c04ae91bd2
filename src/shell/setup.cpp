#include "shell/setup.h"

#include <chrono>

#include "framework/notification_budget.h"
#include "push/app.h"
#include "shell/app_state.h"
#include "shell/badge.h"
#include "shell/certificates.h"
#include "shell/client_certificate.h"
#include "shell/keep_running.h"
#include "shell/navigation_policy.h"
#include "shell/page_script.h"
#include "shell/run.h"
#include "shell/server_commands.h"
#include "shell/server_list_store.h"
#include "shell/server_store.h"
#include "shell/sign_in_window.h"
#include "shell/tray.h"
#include "shell/zoom.h"

namespace tarnwick {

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
  move_into_own_sessions(app, servers);
  if (ServerEntry* shown = servers.open_server(); shown && state->server_url->get())
    shown->last_opened = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  state->servers.set(servers);
  // Before the first page loads, so a pinned server opens as if its certificate were trusted.
  trust_pinned_certificates(app);

  fw::WindowSpec spec;
  spec.label = "main";
  spec.asset = "index.html";  // the Connect page; it decides whether to go on
  // With a saved server that needs no decision, the window asks for its tasks at once, and
  // that request is the Connect page's probe: a server that does not answer brings the
  // Connect page saying so, a certificate nobody trusts the certificate page, as before;
  // launching is then one round trip and one page shorter.
  if (auto tasks = start_at_tasks(app, *state)) {
    spec.start_url = *tasks;
    spec.start_failed_asset = "index.html?unreachable=1";
  }
  spec.title = "tarnwick";
  // The open server's own session; the Connect page, in the same view, shares it (see
  // ServerList::open_session).
  spec.session = servers.open_session();
  spec.inner_size = {1280, 820};
  spec.min_inner_size = {380, 520};
  spec.document_start_script = std::string(page_script());
  spec.load_failure_pages = {std::string(kErrorPageAsset), "index.html?change=1",
                             "index.html?certificate=1"};
  // The window stays on the saved server, but for a sign-in detour the server starts.
  auto sign_in = prepare_sign_in(spec, app, state->server_url);
  // Asked once per server, then kept; the same for its sign-in pop-ups.
  spec.client_certificate = [weak = app.weak()](const fw::ClientCertificateRequest& request,
                                                fw::ClientCertificateAnswer answer) {
    auto app = fw::AppHandle::from_weak(weak);
    if (!app) return answer(std::nullopt);
    answer_client_certificate(*app, request, std::move(answer));
  };
  // A flood of notifications is refused in the page's bridge once a few wait for the
  // service, so the page's other calls are not held up behind it.
  spec.call_limits = {{"notify", fw::kNotificationLimits.waiting, fw::kNotificationsHeldBack},
                      {"set_badge", kBadgeLimits.waiting, kBadgeCallsHeldBack}};
  // Started in the background, the window stays hidden while the Connect page goes on to the
  // saved server; with none saved, the person is needed at once.
  spec.start_hidden =
      app.state<LaunchOptions>()->background && state->server_url->get().has_value();
  // Closing the window may leave the app running, so that the page's reminders still arrive.
  spec.hide_on_close = background_settings(app).keep_running_when_closed;
  spec.on_hidden_by_close = [weak = app.weak()] {
    if (auto app = fw::AppHandle::from_weak(weak)) window_hidden_by_close(*app);
  };
  auto window = app.create_window(std::move(spec));
  if (!window) return base::fail(window.error());
  attach(*sign_in, *window);
  // Saved once the page is on its way, off the path to its first request.
  if (servers != loaded.list) (void)save_server_list(app, servers);
  if (loaded.damage) (void)(*window)->show_toast(*loaded.damage);
  // The zoom the user chose last time; a window that cannot zoom still works.
  if (const double zoom = load_zoom(zoom_file_path(app)); zoom != kActualSize)
    (void)(*window)->set_zoom(zoom);

  show_tray_item(app);

  if (auto address = (*window)->asset_url())
    if (auto parsed = url::parse(*address)) state->connect_page_url.set(*parsed);
  return {};
}

}  // namespace tarnwick
