#include "shell/tray.h"

#include "shell/menu.h"

namespace tarnwick {
namespace {

constexpr const char* kShow = "tray_show";
constexpr const char* kMyDay = "tray_my_day";

}  // namespace

void show_tray_item(const fw::AppHandle& app) {
  auto tray = app.tray_item();
  if (!tray) return;
  const std::string& name = app.info().product_name;
  fw::TrayItem::Spec spec;
  spec.title = name;
  spec.menu = {fw::MenuItem::item(kShow, "Show " + name), fw::MenuItem::item(kMyDay, "My Day"),
               fw::MenuItem::separator(),
               fw::MenuItem::standard(fw::StandardAction::kQuit, "Quit")};
  (*tray)->show(std::move(spec));
}

bool handle_tray_event(const fw::AppHandle& app, const std::string& id) {
  if (id != kShow && id != kMyDay) return false;
  // The window comes back as it does for a second launch, where it was.
  app.activate();
  if (id == kMyDay) go_to_my_day(app);
  return true;
}

}  // namespace tarnwick
