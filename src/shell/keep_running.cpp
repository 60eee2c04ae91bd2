/*
 * Keeps two flags in background.json and a copy of them in BackgroundState, which is what the
 * running app goes by. The first background_settings() fills the copy from the file;
 * change_background_settings() then replaces the copy and writes the file. Callers that change one
 * flag read the whole struct first and hand all of it back, so the other flag survives.
 */
#include "shell/keep_running.h"

#include "framework/command.h"
#include "framework/settings_file.h"
#include "shell/run.h"
#include "shell/server_pages.h"

namespace tarnwick {

std::optional<std::filesystem::path> background_settings_path(const fw::AppHandle& app) {
  return fw::SettingsFile(app, "background.json").path();
}

BackgroundSettings read_background_settings(const std::filesystem::path& file) {
  BackgroundSettings settings;
  auto text = fw::SettingsFile(file).read();
  if (!text) return settings;
  // With exceptions off, damaged text gives a discarded value, which is no object either, so the
  // next check covers it together with valid JSON such as `[]`.
  const fw::Json doc = fw::Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return settings;
  // Each key falls back by itself: with `{"keep_running_when_closed": false, "told_still_running":
  // 1}` the first is taken and the second, no boolean, keeps its default.
  auto flag = [&](const char* key, bool fallback) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  settings.keep_running_when_closed =
      flag("keep_running_when_closed", settings.keep_running_when_closed);
  settings.told_still_running = flag("told_still_running", settings.told_still_running);
  return settings;
}

base::Status write_background_settings(const std::filesystem::path& file,
                                       const BackgroundSettings& settings) {
  const fw::Json doc = {{"keep_running_when_closed", settings.keep_running_when_closed},
                        {"told_still_running", settings.told_still_running}};
  return fw::SettingsFile(file).write(doc.dump(2) + "\n");
}

BackgroundSettings background_settings(const fw::AppHandle& app) {
  auto state = app.state<BackgroundState>();
  if (auto known = state->settings.get()) return *known;
  BackgroundSettings settings;
  // Without a settings folder the defaults are stored all the same, so later calls find a value
  // and don't look for the file again.
  if (auto file = background_settings_path(app)) settings = read_background_settings(*file);
  state->settings.set(settings);
  return settings;
}

base::Status change_background_settings(const fw::AppHandle& app,
                                        const BackgroundSettings& settings) {
  // Set before anything can fail: the change holds for this run even when the status returned is
  // an error.
  app.state<BackgroundState>()->settings.set(settings);
  auto file = background_settings_path(app);
  if (!file) return base::fail("there is no settings folder to remember this in");
  return write_background_settings(*file, settings);
}

void window_hidden_by_close(const fw::AppHandle& app) {
  BackgroundSettings settings = background_settings(app);
  if (settings.told_still_running) return;
  // Looked up before the flag is set, so a close without a notifier leaves the notice for a later
  // one.
  auto notifier = app.notifier();
  if (!notifier) return;
  // Marked as told before the service answers: a second close meanwhile must not say it again.
  settings.told_still_running = true;
  (void)change_background_settings(app, settings);
  (*notifier)->show(app.info().product_name, kStillRunningText, [](base::Status) {});
}

void show_if_started_in_background(const fw::AppHandle& app) {
  auto options = app.state<LaunchOptions>();
  if (!options || !options->background) return;
  if (auto window = shown_page(app)) (void)window->show();
}

void set_keep_running_when_closed(const fw::AppHandle& app, bool on) {
  // Read first so that told_still_running is written back as it was; a fresh struct would reset it
  // and bring the notification up again.
  BackgroundSettings settings = background_settings(app);
  settings.keep_running_when_closed = on;
  // A setting that cannot be written still applies until the app quits; the menu has
  // nowhere to say so.
  (void)change_background_settings(app, settings);
  // The toplevel is the main page's; the servers' other pages live in it.
  if (auto window = app.get_window(kMainPage)) (void)window->set_hide_on_close(on);
}

}  // namespace tarnwick
