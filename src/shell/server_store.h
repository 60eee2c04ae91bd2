// The saved server address's file: where it is, how it is read at start-up and what it holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

inline constexpr std::string_view kServerFileName = "server.json";

// The full path of server.json, or nothing when the settings folder is unknown. No disk access.
std::optional<std::filesystem::path> server_file_path(const fw::AppHandle& app);

// The reading rules: every failure gives no address, silently.
OptionalUrl load_server_address(const std::optional<std::filesystem::path>& file);

// The exact bytes of server.json for a saved address.
std::string server_file_contents(const url::Url& address);

}  // namespace tarnwick
