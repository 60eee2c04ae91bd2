#include "shell/tray.h"

#include "shell/app_state.h"
#include "shell/badge.h"
#include "shell/menu.h"
#include "shell/server_page_status.h"
#include "shell/server_pages.h"

namespace tarnwick {
namespace {

constexpr const char* kShow = "tray_show";
constexpr const char* kMyDay = "tray_my_day";
constexpr std::string_view kServerPrefix = "tray_server_";

// A server as the tray names it: its name, with its host when another server has the same
// name, and whether it needs attention.
std::string server_label(const AppState& state, const ServerEntry& entry) {
  std::string label = entry.name;
  for (const ServerEntry& other : state.servers.get().servers)
    if (other.id != entry.id && other.name == entry.name) {
      label += " \u2014 " + entry.address.host();
      break;
    }
  if (needs_attention(state, entry.id)) label += kNeedsAttention;
  return label;
}

std::int64_t count_of(const fw::AppHandle& app, const AppState& state, const ServerEntry& entry) {
  return badge_of(app, page_of_server(state, entry.id)).value_or(0);
}

// With several servers, one line for each: its label and its badge count; else the badge's
// count, `total` (the servers' counts summed when not given).
std::string tooltip_text(const fw::AppHandle& app, std::optional<std::int64_t> total) {
  auto state = app.state<AppState>();
  const ServerList servers = state->servers.get();
  if (servers.servers.size() < 2) {
    if (!total) {
      total = 0;
      for (const ServerEntry& entry : servers.servers) *total += count_of(app, *state, entry);
    }
    return *total > 0 ? std::to_string(*total) : std::string();
  }
  std::string text;
  for (const ServerEntry& entry : servers.servers) {
    if (!text.empty()) text += '\n';
    text += server_label(*state, entry);
    if (const std::int64_t count = count_of(app, *state, entry); count > 0)
      text += " (" + std::to_string(count) + ")";
  }
  return text;
}

}  // namespace

void show_tray_item(const fw::AppHandle& app) {
  auto tray = app.tray_item();
  if (!tray) return;
  const std::string& name = app.info().product_name;
  fw::TrayItem::Spec spec;
  spec.title = name;
  spec.menu = {fw::MenuItem::item(kShow, "Show " + name), fw::MenuItem::item(kMyDay, "My Day")};
  // With several servers, each one: choosing it shows the window on that server.
  auto state = app.state<AppState>();
  const ServerList servers = state->servers.get();
  if (servers.servers.size() >= 2) {
    spec.menu.push_back(fw::MenuItem::separator());
    for (const ServerEntry& entry : servers.servers)
      spec.menu.push_back(
          fw::MenuItem::item(std::string(kServerPrefix) + entry.id, server_label(*state, entry)));
  }
  spec.menu.push_back(fw::MenuItem::separator());
  spec.menu.push_back(fw::MenuItem::standard(fw::StandardAction::kQuit, "Quit"));
  (*tray)->show(std::move(spec));
  // The servers' names and marks may have changed, or how many there are.
  (*tray)->set_tooltip(tooltip_text(app, std::nullopt));
}

void show_tray_tooltip(const fw::AppHandle& app, std::optional<std::int64_t> total) {
  if (auto tray = app.tray_item()) (*tray)->set_tooltip(tooltip_text(app, total.value_or(0)));
}

bool handle_tray_event(const fw::AppHandle& app, const std::string& id) {
  if (id.starts_with(kServerPrefix)) {
    app.activate();
    switch_to_server(app, std::string_view(id).substr(kServerPrefix.size()));
    return true;
  }
  if (id != kShow && id != kMyDay) return false;
  // The window comes back as it does for a second launch, where it was.
  app.activate();
  if (id == kMyDay) go_to_my_day(app);
  return true;
}

}  // namespace tarnwick
