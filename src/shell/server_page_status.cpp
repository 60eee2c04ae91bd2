#include "shell/server_page_status.h"

#include "framework/assets.h"
#include "shell/server_pages.h"
#include "shell/server_urls.h"
#include "shell/sign_in.h"
#include "shell/tray.h"

namespace tarnwick {
namespace {

void set_attention(const fw::AppHandle& app, const std::string& label, bool needed) {
  bool changed = false;
  app.state<AppState>()->pages.update([&](auto& pages) {
    auto it = pages.find(label);
    if (it == pages.end() || it->second.needs_attention == needed) return;
    it->second.needs_attention = needed;
    changed = true;
  });
  if (!changed) return;
  app.rebuild_menu();
  show_tray_item(app);
}

void page_committed(const fw::AppHandle& app, const std::string& label, const url::Url& at) {
  auto page = page_server(*app.state<AppState>(), label);
  if (!page) return;
  switch (attention_at(at, page->address->get())) {
    case Attention::kNeeded:
      return set_attention(app, label, true);
    case Attention::kCleared:
      return set_attention(app, label, false);
    case Attention::kUnchanged:
      return;
  }
}

// The server's tasks page, where the window opens it, names it: its other pages' titles
// (My Day, a list's) would rename it at each visit, and the embedded pages or a sign-in
// detour's are not the server's.
bool names_its_server(const url::Url& at, const url::Url& server) {
  auto tasks = tasks_url(server);
  return tasks && url::same_scheme_host_port(at, *tasks) && at.pathname() == tasks->pathname();
}

// Only the server's own tasks page names it.
void title_changed(const fw::AppHandle& app, const std::string& label, const url::Url& at,
                   const std::string& title) {
  auto state = app.state<AppState>();
  auto page = page_server(*state, label);
  if (!page) return;
  const OptionalUrl server = page->address->get();
  if (!server || !names_its_server(at, *server)) return;
  bool changed = false;
  const ServerList servers = state->servers.update([&](ServerList& list) {
    if (ServerEntry* entry = list.find(page->id)) changed = follow_page_title(*entry, title);
    return list;
  });
  // A title that changes without changing the name (its count) writes nothing.
  if (!changed) return;
  servers_changed(app, servers);
}

}  // namespace

Attention attention_at(const url::Url& at, const OptionalUrl& server) {
  if (at.scheme() == fw::kLocalAssetScheme) {
    // The Connect page as the window opens it for a server that did not answer, or for a
    // certificate nobody trusts; opened by the person (to change the server), it changes
    // nothing.
    const std::string search = at.search();
    const std::string_view query = std::string_view(search).substr(search.empty() ? 0 : 1);
    const bool waits = query_value(query, "unreachable") || query_value(query, "certificate");
    return waits ? Attention::kNeeded : Attention::kUnchanged;
  }
  if (!server || !url::is_http_or_https(at)) return Attention::kUnchanged;
  // The window keeps other sites out but for a sign-in the server started.
  return url::same_scheme_host_port(at, *server) ? Attention::kCleared : Attention::kNeeded;
}

void watch_server_page(fw::WindowSpec& spec, const fw::AppHandle& app, const std::string& label) {
  spec.on_page_committed = [weak = app.weak(), label,
                            before = std::move(spec.on_page_committed)](const url::Url& at) {
    if (before) before(at);
    if (auto app = fw::AppHandle::from_weak(weak)) page_committed(*app, label, at);
  };
  spec.on_error_page_shown = [weak = app.weak(), label](const url::Url&) {
    if (auto app = fw::AppHandle::from_weak(weak)) set_attention(*app, label, true);
  };
  spec.on_title_changed = [weak = app.weak(), label](const url::Url& at, const std::string& title) {
    if (auto app = fw::AppHandle::from_weak(weak)) title_changed(*app, label, at, title);
  };
}

bool needs_attention(const AppState& state, std::string_view id) {
  for (const auto& [label, page] : state.pages.get())
    if (page.id == id) return page.needs_attention;
  return false;
}

}  // namespace tarnwick
