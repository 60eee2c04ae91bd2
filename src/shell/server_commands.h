// The two page commands that read and change the saved server address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

// get_server: the address without trailing "/" characters, or nothing.
std::optional<std::string> get_server(const AppState& state);

// set_server: validate, save, make current, then send `window` to the server's tasks page.
base::Status set_server(const fw::AppHandle& app, fw::Window* window, AppState& state,
                        std::string_view typed);

}  // namespace tarnwick
