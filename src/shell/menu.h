// The menu bar: the standard menus, then Go.
#pragma once

#include "framework/app.h"

namespace tarnwick {

base::Result<fw::MenuBar> build_menu(const fw::AppHandle& app);
void handle_menu_event(const fw::AppHandle& app, const fw::MenuEvent& event);
// Go → My Day: the main window goes to the saved server's My Day list.
void go_to_my_day(const fw::AppHandle& app);

}  // namespace tarnwick
