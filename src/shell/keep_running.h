// Running on with the window closed, so that the server page's reminders still arrive: the
// setting, remembered in the settings folder, and what closing the window does with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

struct BackgroundSettings {
  // Closing the window hides it and the app keeps running; Quit ends it.
  bool keep_running_when_closed = true;
  // The one notification that says so has been shown (once, ever).
  bool told_still_running = false;
  bool operator==(const BackgroundSettings&) const = default;
};

// The shell's managed state for it: read from the file once, at the first use.
// Start at Login requests the system has not answered yet, and what the last one asked for:
// the menu's item shows that meanwhile, however often the menu is built again.
struct StartAtLoginRequests {
  int waiting = 0;
  bool asked = false;
};

struct BackgroundState {
  Locked<std::optional<BackgroundSettings>> settings;
  Locked<StartAtLoginRequests> start_at_login;
};

inline constexpr std::string_view kStillRunningText =
    "tarnwick is still running, so your reminders can arrive. Quit it with Ctrl+Q.";

std::optional<std::filesystem::path> background_settings_path(const fw::AppHandle& app);
// A missing or damaged file gives the defaults.
BackgroundSettings read_background_settings(const std::filesystem::path& file);
base::Status write_background_settings(const std::filesystem::path& file,
                                       const BackgroundSettings& settings);

// The settings as the app has them now (read from the file at the first call), and a change
// of them, kept and written.
BackgroundSettings background_settings(const fw::AppHandle& app);
base::Status change_background_settings(const fw::AppHandle& app,
                                        const BackgroundSettings& settings);

// The main window was hidden by closing it: the first time ever, a notification says that
// the app still runs and how to quit it.
void window_hidden_by_close(const fw::AppHandle& app);
// Shows the main window of a launch started in the background (tarnwick --background), when
// the saved server turns out to need the person.
void show_if_started_in_background(const fw::AppHandle& app);
// The File menu's "Keep Running When Closed" was toggled to `on`.
void set_keep_running_when_closed(const fw::AppHandle& app, bool on);

}  // namespace tarnwick
