#include "shell_fixture.h"
#include "widgets.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "gtk_refs.h"
#include "page_click.h"

namespace e2e {
namespace {

// The schemes the app must never hand to the system. The session's recorder only stands in
// for web and mail addresses, so without this a wrong hand-off of these would fail inside
// GIO and go unseen; with it, GIO's real lookup finds the recorder for them too.
constexpr const char* kOtherSchemes[] = {"file", "tel", "ftp", "javascript"};

void record_other_schemes() {
  static bool done = false;
  if (std::exchange(done, true)) return;
  const std::filesystem::path data(g_get_user_data_dir()), config(g_get_user_config_dir());
  std::string mime_types, defaults;
  for (const char* scheme : kOtherSchemes) {
    mime_types += std::string("x-scheme-handler/") + scheme + ";";
    defaults +=
        std::string("x-scheme-handler/") + scheme + "=tarnwick-test-other-schemes.desktop\n";
  }
  std::filesystem::create_directories(data / "applications");
  std::ofstream(data / "applications" / "tarnwick-test-other-schemes.desktop", std::ios::trunc)
      << "[Desktop Entry]\nType=Application\nName=Other-scheme recorder\n"
      << "Exec=" << (scratch_dir() / "record-url").string() << " %u\n"
      << "MimeType=" << mime_types << "\nNoDisplay=true\n";
  // The session's list ends in its [Default Applications] group; these lines join it.
  std::ofstream(config / "mimeapps.list", std::ios::app) << defaults;
}

}  // namespace

void ShellTest::SetUp() {
  AppTest::SetUp();
  // Several tests may share a process (a filtered run by hand); each starts with no record
  // and no saved server.
  UrlRecorder::clear();
  std::filesystem::remove_all(settings_dir());
  // An app run earlier in the same process keeps its window (the process-wide app handle
  // holds on to the first app); only this test's windows count.
  earlier_windows_ = toplevels();
  record_other_schemes();
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  policy_signal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  policy_hook_ = g_signal_add_emission_hook(policy_signal_, 0, on_policy_asked, this, nullptr);
  create_signal_ = g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW);
  create_hook_ = g_signal_add_emission_hook(create_signal_, 0, on_create_asked, this, nullptr);
}

void ShellTest::TearDown() {
  if (policy_hook_) g_signal_remove_emission_hook(policy_signal_, policy_hook_);
  if (create_hook_) g_signal_remove_emission_hook(create_signal_, create_hook_);
  AppTest::TearDown();
}

// Runs before any handler of the signal, so it sees every question, also those the app's
// handler answers by refusing.
gboolean ShellTest::on_policy_asked(GSignalInvocationHint*, guint n, const GValue* values,
                                    gpointer data) {
  if (n < 3) return TRUE;
  const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<ShellTest*>(data)->asked_.push_back(uri ? uri : "");
  return TRUE;
}

// A new window the engine did not ask about first comes straight to the view as a request
// to create it; the app puts its address to the policy there.
gboolean ShellTest::on_create_asked(GSignalInvocationHint*, guint n, const GValue* values,
                                    gpointer data) {
  if (n < 2) return TRUE;
  auto* action = static_cast<WebKitNavigationAction*>(g_value_get_boxed(&values[1]));
  const char* uri =
      action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  static_cast<ShellTest*>(data)->asked_.push_back(uri ? uri : "");
  return TRUE;
}

void ShellTest::serve_and_save(std::string_view saved_path) {
  server.page("/api/health", "ok");
  server.page(
      "/tasks",
      "<h1>Tasks</h1>"
      "<script>sessionStorage.loads = String(Number(sessionStorage.loads || 0) + 1)</script>",
      "Tasks");
  write_server_file("{\"server\":\"" + server.url(saved_path) + "\"}");
}

int ShellTest::run_on_server(const std::function<void()>& body) {
  return run_app([&] {
    ASSERT_TRUE(wait_for_uri(tasks_url())) << "the window shows " << uri();
    body();
  });
}

bool ShellTest::load(const std::string& address) {
  webkit_web_view_load_uri(view(), address.c_str());
  return wait_for_uri(address);
}

void ShellTest::mark_page() { ASSERT_TRUE(js("window.__testMark = 'this document'; true").ok()); }

::testing::AssertionResult ShellTest::kept(const std::string& address) {
  // A refused redirect shows its address until the engine has given the load up.
  run_until([&] { return !webkit_web_view_is_loading(view()); });
  if (uri() != address) return ::testing::AssertionFailure() << "the window went to " << uri();
  JsValue mark = js("window.__testMark");
  if (!mark.is_string() || mark.to_string() != "this document")
    return ::testing::AssertionFailure() << "the document at " << address << " was replaced";
  return ::testing::AssertionSuccess();
}

void ShellTest::click_element(const std::string& selector, const std::string& frame) {
  ASSERT_TRUE(e2e::click_element(view(), selector, frame));
}

std::vector<GtkWindow*> ShellTest::toplevels() { return app_windows(); }

guint ShellTest::toplevel_count() const {
  guint n = 0;
  for (GtkWindow* window : toplevels())
    if (std::find(earlier_windows_.begin(), earlier_windows_.end(), window) ==
        earlier_windows_.end())
      ++n;
  return n;
}

bool ShellTest::wait_asked(const std::string& address) {
  return run_until(
      [&] { return std::find(asked_.begin(), asked_.end(), address) != asked_.end(); });
}

::testing::AssertionResult ShellTest::Recorded(const std::vector<std::string>& expected) {
  UrlRecorder::wait_for(expected.size());
  const std::vector<std::string> opened = UrlRecorder::opened();
  if (opened == expected) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the system was handed [";
  for (const std::string& address : opened) failure << " " << address;
  failure << " ], expected [";
  for (const std::string& address : expected) failure << " " << address;
  return failure << " ]";
}

}  // namespace e2e
