// The menu bar: the standard menus, then Go.
#pragma once

#include "framework/app.h"

namespace tarnwick {

base::Result<fw::MenuBar> build_menu(const fw::AppHandle& app);
void handle_menu_event(const fw::AppHandle& app, const fw::MenuEvent& event);

}  // namespace tarnwick
