// The fixture for end-to-end tests of the GTK backend: a real platform, real windows with
// real web views, and records of what reached the window's callbacks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets.h"
#include "environment.h"
#include "framework/gtk4/gtk4_platform.h"
#include "framework/platform.h"
#include "javascript.h"
#include "leak_check.h"

namespace e2e {

struct WindowOptions {
  std::string label = "main";
  std::string asset = "index.html";
  std::string title = "tarnwick test";
  fw::Size size{800, 600};
  fw::Size min_size{};
  std::vector<std::string> service_scripts;
  std::string document_start_script;
  // Decides navigations (every address put to it is recorded first); default: allow. What
  // it refuses is offered for hand-off, and recorded in `handed_off`.
  std::function<bool(const url::Url&)> allow;
  // Answers page calls (each is recorded first); default: resolve with
  // {"command": ..., "args": ..., "origin": ...}.
  std::function<void(fw::PageCall, fw::Responder::Deliver)> on_call;
  std::vector<fw::CallLimit> call_limits;
  std::string icon_name;
  std::function<void()> on_closing;
  std::function<void()> on_geometry_changed;
  bool show = true;
  bool wait_for_load = true;
  std::string session;  // WindowSpec::session
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates a window on the embedded asset of `options`; by default shows it and waits until
  // its first page has loaded.
  std::shared_ptr<fw::PlatformWindow> open_window(WindowOptions options = {});
  // Closes every window and starts over with a new platform, as a restarted app would
  // (same folders, new web context).
  void restart_platform();

  // The widgets of the last window opened.
  WebKitWebView* view() const;
  GtkWindow* gtk_window() const;

  // Waits for the next finished load of the last window's view.
  bool wait_for_load(std::chrono::milliseconds timeout = kWait);
  // Loads `address` into the last window's view and waits for it.
  bool load(const std::string& address);
  const std::vector<std::string>& load_failures() const { return load_failures_; }

  // Runs script in the last window's page.
  JsValue js(std::string_view script) { return run_js(view(), script); }
  JsValue async_js(std::string_view body) { return call_js(view(), body); }
  // Clicks the middle of the element `selector` of the page, as a person would, once the
  // page has it.
  void click_element(const std::string& selector);

  std::unique_ptr<fw::Platform> platform;
  TestAssets assets;
  std::vector<std::string> asked;  // addresses put to the navigation predicate, in order
  // Refused addresses offered to the hand-off handler, with what the window knew of them.
  std::vector<std::pair<std::string, fw::NavigationFacts>> handed_off;
  std::vector<fw::PageCall> calls;    // page calls that arrived, in order
  bool web_process_may_exit = false;  // otherwise a web process that ends fails the test

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                 gpointer self);
  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self);

  std::shared_ptr<fw::PlatformWindow> window_;
  WebKitWebView* view_ = nullptr;
  size_t loads_ = 0;
  size_t waited_ = 0;
  std::vector<std::string> load_failures_;
  LeakCheck leaks_;
};

}  // namespace e2e
