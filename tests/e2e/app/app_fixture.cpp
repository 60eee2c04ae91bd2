/*
 * Launches the app around a test's body and lets that body look at the running window. The launch
 * passes on the address of the fixture's weak window reference, and the window accessors lock that
 * reference afresh on each call, giving null when the window is gone. The URI and the waits build
 * on those accessors, while the settings helpers touch only the disk.
 */
#include "app_fixture.h"

#include <fstream>
#include <iterator>

#include "app_runner.h"
#include "push/app.h"

namespace e2e {

int AppTest::run_app(const std::function<void()>& body) {
  AppRun run;
  run.body = body;
  run.main_window = &main_window_;
  run.timers = timers;
  run.options = launch_options;
  run.sandboxed = sandboxed;
  return run_app_watched(std::move(run));
}

std::filesystem::path AppTest::settings_dir() {
  return std::filesystem::path(g_get_user_config_dir()) / "app.tarnwick.desktop";
}

void AppTest::write_server_file(const std::string& contents) {
  std::filesystem::create_directories(settings_dir());
  std::ofstream(server_file(), std::ios::binary | std::ios::trunc) << contents;
}

std::optional<std::string> AppTest::read_server_file() {
  std::ifstream in(server_file(), std::ios::binary);
  // A file that cannot be opened gives nullopt; an empty one gives "".
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fw::AppHandle AppTest::app() const {
  auto handle = push::app_handle();
  if (!handle) throw std::logic_error("the app is not running");
  return *handle;
}

WebKitWebView* AppTest::view() const {
  auto window = main_window_.lock();
  return window ? fw::gtk4::web_view_of(*window) : nullptr;
}

GtkWidget* AppTest::window_widget() const {
  auto window = main_window_.lock();
  return window ? GTK_WIDGET(fw::gtk4::gtk_window_of(*window)) : nullptr;
}

std::string AppTest::uri() const {
  // WebKit returns null before any load, and a std::string must not be built from null.
  const char* u = view() ? webkit_web_view_get_uri(view()) : nullptr;
  return u ? u : "";
}

bool AppTest::wait_for_uri(const std::string& address, std::chrono::milliseconds timeout) {
  return wait_for_uri([&](const std::string& u) { return u == address; }, timeout);
}

bool AppTest::wait_for_uri(const std::function<bool(const std::string&)>& matches,
                           std::chrono::milliseconds timeout) {
  // The view is checked first because the loading query needs one.
  return run_until([&] { return view() && matches(uri()) && !webkit_web_view_is_loading(view()); },
                   timeout);
}

bool AppTest::wait_for_js(const std::string& expression, std::chrono::milliseconds timeout) {
  // The parentheses make the negations cover the whole expression: "a || b" becomes "!!(a || b)",
  // not "!!a || b".
  const std::string script = "!!(" + expression + ")";
  return run_until(
      [&] { return run_js(view(), script, nullptr, std::chrono::seconds(5)).to_boolean(); },
      timeout);
}

}  // namespace e2e
