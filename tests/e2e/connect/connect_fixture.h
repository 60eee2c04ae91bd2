// The Connect page end to end: helpers that read its state and act on it as a person would.
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app_fixture.h"
#include "gtk_refs.h"
#include "page_click.h"

namespace e2e {

inline constexpr char kConnectPrefix[] = "tarnwick://localhost/index.html";

// Start-up of the Connect page seen from inside it, from its first moment: a script placed
// in the page before it loads reports through a message handler whether the body still
// carries "checking" (the class that keeps the card hidden) and what the card's visibility
// is once the document is parsed. Messages arrive even when the page navigates away right
// after, because postMessage hands them over at once.
class StartWatcher {
 public:
  // Must be made before the main loop first runs after setup, while the first load of the
  // Connect page is still waiting for the page's bytes (the app serves them from its own
  // main loop), so the script is in place for that very document.
  explicit StartWatcher(WebKitWebView* view)
      : manager_(webkit_web_view_get_user_content_manager(view)) {
    webkit_user_content_manager_register_script_message_handler(manager_, kHandler, nullptr);
    signal_ = g_signal_connect(manager_, "script-message-received::connectWatch",
                               G_CALLBACK(on_message), this);
    script_ = fw::gio::adopt_gref(
        webkit_user_script_new(kSource, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager_, script_.get());
  }
  ~StartWatcher() {
    webkit_user_content_manager_remove_script(manager_, script_.get());
    g_signal_handler_disconnect(manager_, signal_);
    webkit_user_content_manager_unregister_script_message_handler(manager_, kHandler, nullptr);
  }
  StartWatcher(const StartWatcher&) = delete;
  StartWatcher& operator=(const StartWatcher&) = delete;

  const std::vector<std::string>& events() const { return events_; }

 private:
  static constexpr char kHandler[] = "connectWatch";
  static constexpr char kSource[] = R"js(
(() => {
  if (location.origin !== 'tarnwick://localhost') return;
  const post = (text) => window.webkit.messageHandlers.connectWatch.postMessage(text);
  let last = null;
  const look = () => {
    if (!document.body) return;
    const now = document.body.classList.contains('checking') ? 'checking' : 'form';
    if (now !== last) { last = now; post(now); }
  };
  new MutationObserver(look).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['class']});
  document.addEventListener('DOMContentLoaded', () => {
    look();
    post('card ' + getComputedStyle(document.querySelector('.card')).visibility);
  });
})();
)js";

  static void on_message(WebKitUserContentManager*, JSCValue* value, gpointer self) {
    fw::gio::GChars text(jsc_value_to_string(value));
    static_cast<StartWatcher*>(self)->events_.emplace_back(text.get());
  }

  WebKitUserContentManager* manager_;
  fw::gio::GRef<WebKitUserScript> script_;
  gulong signal_ = 0;
  std::vector<std::string> events_;
};

// Main-frame loads that failed, with the address and the error.
class ConnectTest : public AppTest {
 protected:
  void SetUp() override {
    clear_settings();
    server.page("/tasks", "<h1>Tasks</h1>", "Tasks");
  }
  void TearDown() override { clear_settings(); }

  // Tests of one process share its folders; each starts as a first start.
  static void clear_settings() {
    std::error_code ignored;
    std::filesystem::remove_all(settings_dir(), ignored);
  }

  // What set_server writes for a server at `origin` (no trailing slash): compact JSON of
  // the address with its root path, no final newline.
  static std::string saved_contents(const std::string& origin) {
    return "{\"server\":\"" + origin + "/\"}";
  }

  void answer_health(unsigned status) {
    Reply reply;
    reply.status = status;
    reply.content_type = "application/json";
    reply.body = R"({"ok":true})";
    server.route("/api/health", reply);
  }

  bool on_connect_page() const { return uri().rfind(kConnectPrefix, 0) == 0; }

  // The Connect page has finished deciding and shows its form.
  bool wait_for_form() {
    return wait_for_uri([](const std::string& u) { return u.rfind(kConnectPrefix, 0) == 0; }) &&
           wait_for_js("!document.body.classList.contains('checking')");
  }

  std::string message() const {
    return js("document.getElementById('msg').textContent").to_string();
  }
  bool message_is_error() const {
    return js("document.getElementById('msg').classList.contains('error')").to_boolean();
  }
  bool wait_for_message(const std::string& text, std::chrono::milliseconds timeout = kWait) {
    return run_until([&] { return message() == text; }, timeout);
  }

  // Waits for a request the page makes now to reach the server: what the page set off before
  // it (a late probe, a navigation put to the policy) has had its turn by then.
  bool settle_with_server() {
    const std::string marker = "/settled-" + std::to_string(++settled_);
    if (!js("fetch('" + server.origin() + marker + "', {mode: 'no-cors'}).catch(() => {}), true")
             .ok())
      return false;
    return run_until([&] { return server.was_requested(marker); });
  }

  size_t health_requests() const {
    const auto log = server.requests();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
      return line.size() >= 11 && line.compare(line.size() - 11, 11, "/api/health") == 0;
    }));
  }

  // Clicks the middle of the element `selector`, as a person would, and waits until the
  // page has seen the click.
  void click_element(const std::string& selector) {
    ASSERT_TRUE(e2e::click_element(view(), selector));
  }

  // Types `text` key by key as on the keyboard in use (Shift held for ':' and capitals).
  ::testing::AssertionResult type(const std::string& text) {
    return type_text(GTK_WIDGET(view()), text);
  }

  // Clicks into the address field and empties it with Ctrl+A and Backspace.
  void clear_field() {
    ASSERT_NO_FATAL_FAILURE(click_element("#server"));
    ASSERT_TRUE(IsString(js("document.activeElement.id"), "server"));
    ASSERT_TRUE(press(GDK_KEY_a, GDK_CONTROL_MASK));
    ASSERT_TRUE(
        wait_for_js("(f => f.selectionStart === 0 && f.selectionEnd === f.value.length)"
                    "(document.getElementById('server'))"));
    ASSERT_TRUE(press(GDK_KEY_BackSpace));
    ASSERT_TRUE(wait_for_field(""));
  }

  bool wait_for_field(const std::string& value) {
    return run_until(
        [&] { return js("document.getElementById('server').value").to_string() == value; });
  }

  // Clicks into the address field, empties it, types `text` and presses Return, as a person
  // would.
  void enter_address(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(clear_field());
    ASSERT_TRUE(type(text));
    // WebKit hands key events to the page one at a time; they arrive in a moment.
    ASSERT_TRUE(wait_for_field(text)) << js("document.getElementById('server').value").describe();
    ASSERT_TRUE(press(GDK_KEY_Return));
  }

 private:
  int settled_ = 0;
};

}  // namespace e2e
