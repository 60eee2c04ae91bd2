// The app against a tarnwick server on loopback, with what a test needs to see where the
// window went and what was handed to the system: the addresses the window put to its
// navigation policy, the recorder standing in for the system's browser and mail client, and
// the count of top-level windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.h"

namespace e2e {

class ShellTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves the start of a tarnwick server on 127.0.0.1 (the health check the Connect page
  // probes and the tasks page it forwards to) and saves the server with `saved_path`.
  void serve_and_save(std::string_view saved_path = "/");
  // Starts the app with the saved server; `body` runs once the window shows the tasks page.
  int run_on_server(const std::function<void()>& body);
  std::string tasks_url() const { return server.url("/tasks"); }

  // Loads `address` into the window the way the app itself would, and waits for it.
  bool load(const std::string& address);

  // Leaves a mark in the current document; kept() then tells whether the window still shows
  // that same document (not a reload, not another page) at `address`.
  void mark_page();
  ::testing::AssertionResult kept(const std::string& address);

  // Clicks the middle of the page's element `selector` as a person would; `frame` names an
  // iframe (a selector in the page) whose document holds the element.
  void click_element(const std::string& selector, const std::string& frame = "");

  // Top-level windows of this test's app (GTK's own pop-ups do not count).
  guint toplevel_count() const;

  // Every address the web view put to its navigation policy (navigations of every frame and
  // new-window requests), oldest first.
  const std::vector<std::string>& asked() const { return asked_; }
  bool wait_asked(const std::string& address);

  // Waits until the system's default handler received exactly `expected`, in order.
  static ::testing::AssertionResult Recorded(const std::vector<std::string>& expected);

 private:
  static gboolean on_policy_asked(GSignalInvocationHint*, guint n, const GValue* values,
                                  gpointer data);

  static gboolean on_create_asked(GSignalInvocationHint*, guint n, const GValue* values,
                                  gpointer data);

  static std::vector<GtkWindow*> toplevels();

  std::vector<GtkWindow*> earlier_windows_;
  std::vector<std::string> asked_;
  guint policy_signal_ = 0, create_signal_ = 0;
  gulong policy_hook_ = 0, create_hook_ = 0;
};

}  // namespace e2e
