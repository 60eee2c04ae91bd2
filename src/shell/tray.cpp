#include "shell/tray.h"

#include "shell/app_state.h"
#include "shell/menu.h"
#include "shell/server_pages.h"

namespace tarnwick {
namespace {

constexpr const char* kShow = "tray_show";
constexpr const char* kMyDay = "tray_my_day";
constexpr std::string_view kServerPrefix = "tray_server_";

}  // namespace

void show_tray_item(const fw::AppHandle& app) {
  auto tray = app.tray_item();
  if (!tray) return;
  const std::string& name = app.info().product_name;
  fw::TrayItem::Spec spec;
  spec.title = name;
  spec.menu = {fw::MenuItem::item(kShow, "Show " + name), fw::MenuItem::item(kMyDay, "My Day")};
  // With several servers, each one: choosing it shows the window on that server.
  const ServerList servers = app.state<AppState>()->servers.get();
  if (servers.servers.size() >= 2) {
    spec.menu.push_back(fw::MenuItem::separator());
    for (const ServerEntry& entry : servers.servers)
      spec.menu.push_back(fw::MenuItem::item(std::string(kServerPrefix) + entry.id, entry.name));
  }
  spec.menu.push_back(fw::MenuItem::separator());
  spec.menu.push_back(fw::MenuItem::standard(fw::StandardAction::kQuit, "Quit"));
  (*tray)->show(std::move(spec));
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
