// The two page commands that read and change the saved server address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

// get_server: the address without trailing "/" characters, or nothing: the open server's, or
// with a page's label, that page's server's.
std::optional<std::string> get_server(const AppState& state);
std::optional<std::string> get_server(const AppState& state, std::string_view page_label);

// Where the main window may open at start-up instead of the Connect page: the saved server's
// tasks page, when the Connect page, finding the server there, would only confirm it (get_server,
// then set_server writing nothing) and the web view judges its certificate as the Connect
// page's check would. Nothing without a saved server, or when the person may be needed.
std::optional<url::Url> start_at_tasks(const fw::AppHandle& app, const AppState& state);

// set_server: validate, save, make current, then send `window` to the server's tasks page.
// The server is the one of the window's page: it moves to the address, or, when the page was
// opened to add one, it is added; in the page the window shows, it is the open one.
base::Status set_server(const fw::AppHandle& app, fw::Window* window, AppState& state,
                        std::string_view typed);

}  // namespace tarnwick
