// The saved server address: its file, how it is read at start-up, and the two page commands
// that read and change it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

inline constexpr std::string_view kServerFileName = "server.json";

// The full path of server.json, or nothing when the settings folder is unknown. No disk access.
std::optional<std::filesystem::path> server_file_path(const fw::AppHandle& app);

// The reading rules: every failure gives no address, silently.
OptionalUrl load_server_address(const std::optional<std::filesystem::path>& file);

// What the user typed (or the Connect page sent), with a scheme added when it has none, trimmed,
// checked and normalized to scheme://[user@]host[:port]/.
base::Result<url::Url> normalize_server_address(std::string_view typed);

// The exact bytes of server.json for a saved address.
std::string server_file_contents(const url::Url& address);

// get_server: the address without trailing "/" characters, or nothing.
std::optional<std::string> get_server(const AppState& state);

// set_server: validate, save, make current, then send `window` to the server's tasks page.
base::Status set_server(const fw::AppHandle& app, fw::Window* window, AppState& state,
                        std::string_view typed);

}  // namespace tarnwick
