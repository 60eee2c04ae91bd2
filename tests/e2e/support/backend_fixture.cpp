/*
 * Gives a test a platform, windows with web views and a way to wait for page loads. open_window()
 * fills a window spec with lambdas that record navigations, hand-offs and page calls in the
 * fixture's vectors, then connects the view's signals to static callbacks that get the fixture as
 * user data. on_load_changed() raises loads_, and wait_for_load() compares it with waited_, the
 * finishes already accounted for. Load events arrive while the main context runs, so a test has to
 * spin it, not sleep.
 */
#include "backend_fixture.h"

#include "framework/webkit/web_engine.h"
#include "input.h"
#include "page_click.h"

namespace e2e {

void BackendTest::SetUp() {
  // The platform opens the display as the app does (with what it sets up before).
  platform = fw::gtk4::make_gtk4_platform();
  // A fatal failure here ends SetUp() and skips the test body, but GoogleTest still runs
  // TearDown(), which then finds window_ null.
  ASSERT_TRUE(platform->open()) << "no display; run inside scripts/with-test-session";
  assets.page("/index.html", "<h1 id=marker>embedded index</h1>", "index");
}

void BackendTest::TearDown() {
  // The fixture's own reference goes first, then the platform, and only then is the context
  // drained, so that pending releases run before the leak check looks at what is left.
  window_.reset();
  view_ = nullptr;
  platform.reset();  // destroys the windows that are left
  drain_main_context();
  leaks_.expect_all_gone();
}

void BackendTest::restart_platform() {
  TearDown();
  platform = fw::gtk4::make_gtk4_platform();
}

std::shared_ptr<fw::PlatformWindow> BackendTest::open_window(WindowOptions options) {
  fw::PlatformWindowSpec spec;
  spec.window.label = options.label;
  spec.window.asset = options.asset;
  spec.window.title = options.title;
  spec.window.inner_size = options.size;
  spec.window.min_inner_size = options.min_size;
  spec.window.document_start_script = options.document_start_script;
  spec.window.session = options.session;
  spec.window.allow_navigation = [this, allow = options.allow](const url::Url& to,
                                                               const fw::NavigationFacts&) {
    asked.push_back(to.href());
    return !allow || allow(to) ? fw::NavigationVerdict::kAllow
                               : fw::NavigationVerdict::kRefuseAndHandOff;
  };
  spec.window.hand_off = [this](const url::Url& to, const fw::NavigationFacts& facts) {
    handed_off.push_back({to.href(), facts});
  };
  spec.window.call_limits = options.call_limits;
  spec.service_scripts = options.service_scripts;
  spec.assets = &assets.table();
  spec.on_page_call = [this, answer = options.on_call](fw::PageCall call,
                                                       fw::Responder::Deliver deliver) {
    calls.push_back(call);
    if (answer) return answer(std::move(call), std::move(deliver));
    deliver(true, Json{{"command", call.command}, {"args", call.args}, {"origin", call.origin}});
  };
  spec.icon_name = options.icon_name;
  spec.on_closing = options.on_closing;
  spec.on_geometry_changed = options.on_geometry_changed;

  auto created = platform->create_window(std::move(spec));
  if (!created) {
    ADD_FAILURE() << "create_window: " << created.error();
    return nullptr;
  }
  window_ = *created;
  view_ = fw::gtk4::web_view_of(*window_);
  leaks_.watch(fw::gtk4::gtk_window_of(*window_), "the window " + options.label);
  leaks_.watch(view_, "the web view of the window " + options.label);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  if (options.show) {
    // ASSERT macros need a function that returns void, so a failure is noted here and the window
    // is returned all the same.
    EXPECT_TRUE(window_->show());
  }
  if (options.wait_for_load) {
    EXPECT_TRUE(wait_for_load()) << "the first page did not load";
  }
  return window_;
}

WebKitWebView* BackendTest::view() const {
  return window_ ? fw::gtk4::web_view_of(*window_) : nullptr;
}
GtkWindow* BackendTest::gtk_window() const {
  return window_ ? fw::gtk4::gtk_window_of(*window_) : nullptr;
}

void BackendTest::click_element(const std::string& selector) {
  ASSERT_TRUE(e2e::click_element(view(), selector));
}

bool BackendTest::wait_for_load(std::chrono::milliseconds timeout) {
  // With loads_ 3 and waited_ 2 this holds at once; with both at 3 it spins until the next finish.
  // Taking over loads_ afterwards uses up the finishes so far: two that came before the wait
  // satisfy one call, not two.
  const bool loaded = run_until([this] { return loads_ > waited_; }, timeout);
  waited_ = loads_;
  return loaded;
}

bool BackendTest::load(const std::string& address) {
  // Forget finishes nobody waited for, or an earlier page's would end the wait for this one.
  waited_ = loads_;
  webkit_web_view_load_uri(view(), address.c_str());
  return wait_for_load();
}

void BackendTest::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // WebKit reports a finish after a failed load too, so load() can return true for a page that
  // failed; load_failures() tells the difference.
  if (event == WEBKIT_LOAD_FINISHED) ++static_cast<BackendTest*>(self)->loads_;
}

gboolean BackendTest::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                     gpointer self) {
  static_cast<BackendTest*>(self)->load_failures_.push_back(std::string(uri) + ": " +
                                                            error->message);
  // FALSE lets WebKit's default handling of the failure go on.
  return FALSE;
}

void BackendTest::on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer self) {
  // The backend ends a page's process itself when a load crosses between the app's own pages
  // and the web; any other end is a fault.
  if (fw::webkit::web_process_ends_for_a_crossing(view)) return;
  if (!static_cast<BackendTest*>(self)->web_process_may_exit)
    ADD_FAILURE() << "the web process ended unexpectedly ("
                  << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "other reason") << ")";
}

}  // namespace e2e
