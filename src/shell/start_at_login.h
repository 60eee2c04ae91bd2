// File > Start at Login: the app starts in the background when the user logs in, so that the
// server's reminders arrive from the start of the session.
#pragma once

#include "framework/app.h"

namespace tarnwick {

// The File menu's check item, showing whether the app starts at login now; disabled where
// the platform has no way to.
fw::MenuItem start_at_login_item(const fw::AppHandle& app);
// The item was toggled to `on`: asks the system, and once it has answered the item shows
// whether the app starts at login (off again when the person refused).
void set_start_at_login(const fw::AppHandle& app, bool on);

}  // namespace tarnwick
