#include "shell/server_editing.h"

#include <cstdio>
#include <optional>

#include "shell/app_state.h"
#include "shell/badge.h"
#include "shell/certificates.h"
#include "shell/client_certificate.h"
#include "shell/server_pages.h"

namespace tarnwick {
namespace {

std::optional<ServerEntry> entry_of(const fw::AppHandle& app, const std::string& id) {
  const ServerList servers = app.state<AppState>()->servers.get();
  const ServerEntry* entry = servers.find(id);
  if (!entry) return std::nullopt;
  return *entry;
}

// The server to show in place of `removed`: the one opened last of the others.
std::optional<std::string> successor_of(const ServerList& servers, const std::string& removed) {
  const ServerEntry* best = nullptr;
  for (const ServerEntry& entry : servers.servers) {
    if (entry.id == removed) continue;
    if (!best || entry.last_opened.value_or(std::chrono::sys_seconds{}) >
                     best->last_opened.value_or(std::chrono::sys_seconds{}))
      best = &entry;
  }
  if (!best) return std::nullopt;
  return best->id;
}

// Client certificates and pins are kept per host and port.
bool same_endpoint(const url::Url& a, const url::Url& b) {
  return a.bare_hostname() == b.bare_hostname() && a.effective_port() == b.effective_port();
}

// The certificates kept for the removed server's host and port, unless another server of the
// list is at the same place and still needs them.
void forget_certificates_of(const fw::AppHandle& app, const ServerEntry& removed,
                            const ServerList& remaining) {
  for (const ServerEntry& entry : remaining.servers)
    if (same_endpoint(entry.address, removed.address)) return;
  if (auto port = removed.address.effective_port())
    forget_client_certificate_of(app, removed.address.bare_hostname(), *port);
  if (auto forgotten = forget_certificate_pin_of(app, removed.address); !forgotten)
    std::fprintf(stderr, "tarnwick: the certificate trusted for %s was not forgotten: %s\n",
                 removed.address.href().c_str(), forgotten.error().c_str());
}

// The page of a removed server goes; the one that owns the window cannot go without it, and
// is left unseen, without its web process, until the app ends (the next start has no page for
// that server).
void close_page_of(const fw::AppHandle& app, const std::string& label) {
  auto state = app.state<AppState>();
  state->pages.update([&](auto& pages) { pages.erase(label); });
  set_badge(app, label, std::nullopt);
  auto window = app.get_window(label);
  if (!window) return;
  if (label != kMainPage) {
    (void)window->close_window();
    return;
  }
  (void)window->end_page();
}

void remove_now(const fw::AppHandle& app, const std::string& id) {
  auto state = app.state<AppState>();
  auto removed = entry_of(app, id);
  // Gone meanwhile, or the last one left.
  if (!removed || state->servers.get().servers.size() < 2) return;
  const std::string label = page_of_server(*state, id);
  // The window goes on to another server before the page goes.
  if (!label.empty() && label == state->shown_page.get())
    if (auto next = successor_of(state->servers.get(), id)) switch_to_server(app, *next);

  const ServerList servers = state->servers.update([&](ServerList& list) {
    std::erase_if(list.servers, [&](const ServerEntry& entry) { return entry.id == id; });
    if (list.open == id) list.open = successor_of(list, id).value_or("");
    return list;
  });
  if (!label.empty()) close_page_of(app, label);
  forget_certificates_of(app, *removed, servers);
  servers_changed(app, servers);

  const std::string name = removed->name;
  app.remove_session(session_of(*removed), [weak = app.weak(), name](base::Status deleted) {
    if (deleted) return;
    std::fprintf(stderr, "tarnwick: the data of %s was not deleted: %s\n", name.c_str(),
                 deleted.error().c_str());
    auto app = fw::AppHandle::from_weak(weak);
    if (!app) return;
    if (auto window = shown_page(*app))
      (void)window->show_toast("Some of what " + name + " kept could not be deleted.");
  });
  if (auto window = shown_page(app)) (void)window->show_toast("\u201c" + name + "\u201d removed");
}

}  // namespace

void rename_server(const fw::AppHandle& app, const std::string& id) {
  auto entry = entry_of(app, id);
  auto window = shown_page(app);
  if (!entry || !window) return;
  fw::Question question;
  question.heading = "Rename Server";
  question.body = "A name of your own for the server at " + server_name_for(entry->address) + ".";
  question.accept_label = "_Rename";
  question.text = entry->name;
  question.name = "rename-server";
  window->ask(std::move(question), [weak = app.weak(), id](std::optional<std::string> typed) {
    auto app = fw::AppHandle::from_weak(weak);
    if (!app || !typed) return;
    const std::string name = server_name_on_one_line(*typed);
    if (name.empty()) return;
    bool found = false;
    const ServerList servers = app->state<AppState>()->servers.update([&](ServerList& list) {
      if (ServerEntry* entry = list.find(id)) {
        entry->name = name;
        entry->renamed = true;
        found = true;
      }
      return list;
    });
    if (found) servers_changed(*app, servers);
  });
}

void remove_server(const fw::AppHandle& app, const std::string& id) {
  auto entry = entry_of(app, id);
  auto window = shown_page(app);
  if (!entry || !window || app.state<AppState>()->servers.get().servers.size() < 2) return;
  fw::Question question;
  question.heading = "Remove \u201c" + entry->name + "\u201d?";
  question.body =
      "Its sign-in and everything its pages keep on this computer are deleted, and its client "
      "certificate is forgotten. The server and your tasks on it stay as they are.";
  question.accept_label = "_Remove";
  question.destructive = true;
  question.name = "remove-server";
  window->ask(std::move(question), [weak = app.weak(), id](std::optional<std::string> answer) {
    auto app = fw::AppHandle::from_weak(weak);
    if (app && answer) remove_now(*app, id);
  });
}

}  // namespace tarnwick
