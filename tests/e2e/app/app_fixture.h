// The whole app end to end: the real shell (start-up, setup, commands, menu, policy, page
// script) on the real GTK backend with the embedded Connect page, in a test session. The
// test body runs inside the app's own event loop, right after setup.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "environment.h"
#include "framework/app.h"
#include "framework/gtk4/gtk4_platform.h"
#include "http_server.h"
#include "input.h"
#include "javascript.h"
#include "shell/run.h"

namespace e2e {

class AppTest : public ::testing::Test {
 protected:
  // Starts the app as a user would (with server.json in place when given) and runs `body`
  // once setup is done; the app quits when `body` returns. Returns run_app's status.
  int run_app(const std::function<void()>& body);

  // The per-user folder of the app, and the files in it.
  static std::filesystem::path settings_dir();
  static std::filesystem::path server_file() { return settings_dir() / "server.json"; }
  static void write_server_file(const std::string& contents);
  static std::optional<std::string> read_server_file();

  // The app running now (through the process-wide handle, which holds it only while it
  // runs), and its main window.
  fw::AppHandle app() const;
  WebKitWebView* view() const;
  GtkWidget* window_widget() const;
  std::string uri() const;

  // Waits until the main window shows `address` (and has finished loading it).
  bool wait_for_uri(const std::string& address, std::chrono::milliseconds timeout = kWait);
  bool wait_for_uri(const std::function<bool(const std::string&)>& matches,
                    std::chrono::milliseconds timeout = kWait);
  // Waits until `expression` is true in the current page.
  bool wait_for_js(const std::string& expression, std::chrono::milliseconds timeout = kWait);

  JsValue js(std::string_view script) const { return run_js(view(), script); }
  JsValue async_js(std::string_view body) const { return call_js(view(), body); }
  ::testing::AssertionResult press(guint key, GdkModifierType modifiers = GdkModifierType(0)) {
    return press_key(GTK_WIDGET(view()), key, modifiers);
  }

  // How run_app starts the app.
  tarnwick::LaunchOptions launch_options;
  // Whether the app is to take itself for sandboxed (a Flatpak); unset: as the system says.
  std::optional<bool> sandboxed;
  TestServer server;
  // The timers the app's windows retry failed pages on; the event loop's when null.
  std::shared_ptr<fw::Timers> timers;
  std::weak_ptr<fw::PlatformWindow> main_window_;
  std::string connect_page = "tarnwick://localhost/index.html";
};

}  // namespace e2e
