#include "shell/server_pages.h"

#include <chrono>
#include <cstdio>

#include "framework/notification_budget.h"
#include "framework/settings_file.h"
#include "shell/badge.h"
#include "shell/client_certificate.h"
#include "shell/keep_running.h"
#include "shell/navigation_policy.h"
#include "shell/page_script.h"
#include "shell/run.h"
#include "shell/server_list_store.h"
#include "shell/server_page_status.h"
#include "shell/server_store.h"
#include "shell/server_urls.h"
#include "shell/sign_in_window.h"
#include "shell/tray.h"
#include "shell/zoom.h"
#include "url/chars.h"

namespace tarnwick {

std::string page_label_for(std::string_view id) { return "server:" + std::string(id); }

namespace {

// The zoom the person chose for the page's server; before there is one, the window's own
// (zoom.json) for the first page, which the Connect page had when there was one server.
double zoom_of_page(const fw::AppHandle& app, const AppState& state,
                    const ServerPageOptions& options) {
  const ServerList servers = state.servers.get();
  if (const ServerEntry* entry = servers.find(options.id)) return entry->zoom.value_or(kActualSize);
  return options.label == kMainPage ? load_zoom(zoom_file_path(app)) : kActualSize;
}

}  // namespace

std::optional<PageServer> page_server(const AppState& state, std::string_view label) {
  auto pages = state.pages.get();
  auto it = pages.find(label);
  if (it == pages.end()) return std::nullopt;
  return it->second;
}

std::string page_of_server(const AppState& state, std::string_view id) {
  for (const auto& [label, page] : state.pages.get())
    if (page.id == id) return label;
  return {};
}

base::Result<std::shared_ptr<fw::Window>> open_server_page(const fw::AppHandle& app,
                                                           ServerPageOptions options) {
  auto state = app.state<AppState>();
  PageServer page;
  page.id = options.id;
  page.address->set(options.address);
  state->pages.update([&](auto& pages) { pages[options.label] = page; });

  fw::WindowSpec spec;
  spec.label = options.label;
  spec.asset = "index.html";  // the Connect page; it decides whether to go on
  if (!options.fill_in.empty()) {
    spec.asset += "?address=";
    url::detail::append_percent_encoded(spec.asset, options.fill_in, url::detail::kComponentSet);
  }
  // With a server that needs no decision, the page asks for its tasks at once, and that
  // request is the Connect page's probe: a server that does not answer brings the Connect
  // page saying so, a certificate nobody trusts the certificate page; launching is then one
  // round trip and one page shorter.
  if (options.start_url) {
    spec.start_url = *options.start_url;
    spec.start_failed_asset = "index.html?unreachable=1";
  }
  spec.title = "tarnwick";
  // The server's own session; its Connect page, in the same view, shares it, so that what it
  // keeps is that server's.
  spec.session = options.session;
  spec.host_window = options.host;
  spec.inner_size = {1280, 820};
  spec.min_inner_size = {380, 520};
  spec.document_start_script = std::string(page_script());
  spec.load_failure_pages = {std::string(kErrorPageAsset), "index.html?change=1",
                             "index.html?certificate=1"};
  // The page stays on its server, but for a sign-in detour the server starts.
  auto sign_in = prepare_sign_in(spec, app, page.address);
  // Its title names the server; a page waiting for the person or the server marks it.
  watch_server_page(spec, app, options.label);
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
  spec.start_hidden = options.start_hidden;
  if (options.host.empty()) {
    // Closing the window may leave the app running, so that the pages' reminders still
    // arrive.
    spec.hide_on_close = background_settings(app).keep_running_when_closed;
    spec.on_hidden_by_close = [weak = app.weak()] {
      if (auto app = fw::AppHandle::from_weak(weak)) window_hidden_by_close(*app);
    };
  }
  spec.on_settled = std::move(options.on_settled);
  spec.on_shown = [weak = app.weak(), label = options.label] {
    if (auto app = fw::AppHandle::from_weak(weak)) page_shown(*app, label);
  };
  auto window = app.create_window(std::move(spec));
  if (!window) {
    state->pages.update([&](auto& pages) { pages.erase(options.label); });
    return base::fail(window.error());
  }
  attach(*sign_in, *window);
  // A window that cannot zoom still works.
  if (const double zoom = zoom_of_page(app, *state, options); zoom != kActualSize)
    (void)(*window)->set_zoom(zoom);
  return window;
}

void open_other_servers(const fw::AppHandle& app) {
  auto state = app.state<AppState>();
  const ServerList servers = state->servers.get();
  for (const ServerEntry& entry : servers.servers) {
    if (!page_of_server(*state, entry.id).empty()) continue;
    auto tasks = tasks_url(entry.address);
    if (!tasks) continue;
    ServerPageOptions options{.label = page_label_for(entry.id),
                              .id = entry.id,
                              .session = session_of(entry),
                              .address = entry.address,
                              .start_url = *tasks,
                              .host = std::string(kMainPage),
                              .start_hidden = true,
                              .fill_in = {}};
    if (auto opened = open_server_page(app, std::move(options)); !opened)
      std::fprintf(stderr, "tarnwick: the page of %s did not open: %s\n",
                   entry.address.href().c_str(), opened.error().c_str());
  }
}

std::shared_ptr<fw::Window> shown_page(const fw::AppHandle& app) {
  if (auto window = app.get_window(app.state<AppState>()->shown_page.get())) return window;
  return app.get_window(kMainPage);
}

void switch_to_server(const fw::AppHandle& app, std::string_view id) {
  const std::string label = page_of_server(*app.state<AppState>(), id);
  if (auto window = label.empty() ? nullptr : app.get_window(label)) (void)window->show();
}

void add_server(const fw::AppHandle& app, std::string_view fill_in) {
  auto state = app.state<AppState>();
  const ServerList servers = state->servers.get();
  // One page adds a server at a time: the one not saved yet is shown again.
  for (const auto& [label, page] : state->pages.get())
    if (!servers.find(page.id))
      if (auto window = app.get_window(label)) {
        (void)window->show();
        return;
      }
  const std::string id = servers.next_server_id();
  ServerPageOptions options{.label = page_label_for(id),
                            .id = id,
                            .session = id,
                            .address = std::nullopt,
                            .start_url = std::nullopt,
                            .host = std::string(kMainPage),
                            .start_hidden = true,
                            .fill_in = std::string(fill_in)};
  auto opened = open_server_page(app, std::move(options));
  if (!opened) {
    if (auto window = shown_page(app)) (void)window->show_toast("The page did not open.");
    return;
  }
  (void)(*opened)->show();
}

void servers_changed(const fw::AppHandle& app, const ServerList& servers) {
  save_server_list_or_say(app, servers);
  app.rebuild_menu();
  show_tray_item(app);
}

void page_shown(const fw::AppHandle& app, const std::string& label) {
  auto state = app.state<AppState>();
  state->shown_page.set(label);
  auto page = page_server(*state, label);
  if (!page) return;
  // A page whose server is not saved yet (a server being added) leaves the open one as it is
  // until it is.
  bool changed = false;
  const ServerList servers = state->servers.update([&](ServerList& list) {
    ServerEntry* entry = list.find(page->id);
    if (!entry) return list;
    changed = list.open != entry->id;
    list.open = entry->id;
    entry->last_opened = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return list;
  });
  const ServerEntry* open = servers.find(page->id);
  if (!open) return app.rebuild_menu();
  state->server_url->set(open->address);
  // server.json names the open server, as it did when there was one.
  const fw::SettingsFile file(app, kServerFileName);
  if (const std::string contents = server_file_contents(open->address); file.read() != contents)
    (void)file.write(contents);
  if (changed) save_server_list_or_say(app, servers);
  app.rebuild_menu();
  show_tray_item(app);
}

}  // namespace tarnwick
