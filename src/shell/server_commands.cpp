#include "shell/server_commands.h"

#include "framework/settings_file.h"
#include "shell/server_address.h"
#include "shell/server_store.h"
#include "shell/server_urls.h"

namespace tarnwick {

std::optional<std::string> get_server(const AppState& state) {
  OptionalUrl saved = state.server_url->get();
  if (!saved) return std::nullopt;
  std::string text = saved->href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

base::Status set_server(const fw::AppHandle& app, fw::Window* window, AppState& state,
                        std::string_view typed) {
  auto address = normalize_server_address(typed);
  if (!address) return base::fail(address.error());

  const fw::SettingsFile file(app, kServerFileName);
  // Every launch with a saved server confirms it again; the file already says so, and
  // writing it anew would wait for the disk (two syncs) on the way to the tasks page.
  const std::string contents = server_file_contents(*address);
  if (file.read() != contents)
    if (auto written = file.write(contents); !written) return written;

  // The policy must see the new server before the window goes there, or it would send the
  // tasks page to the browser.
  state.server_url->set(*address);

  auto tasks = tasks_url(*address);
  if (!tasks) return base::fail(std::string(url::describe(tasks.error())));
  if (!window) return base::fail("the window is closed");
  return window->navigate(*tasks);
}

}  // namespace tarnwick
