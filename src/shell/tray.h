// The tray item, where the desktop shows one: the app's title and a small menu to bring the
// window back, go to My Day, show one of several servers or quit. A click on the item itself
// shows the window. Its tooltip says the badge's count, or with several servers each one's.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/app.h"

namespace tarnwick {

// Puts the item in the desktop's tray; nothing where the desktop has none.
void show_tray_item(const fw::AppHandle& app);
// The badge now shows `total`, the sum of the pages' counts: the tooltip follows.
void show_tray_tooltip(const fw::AppHandle& app, std::optional<std::int64_t> total);
// The tray menu's entry `id` was chosen; false for an id that is not the tray's.
bool handle_tray_event(const fw::AppHandle& app, const std::string& id);

}  // namespace tarnwick
