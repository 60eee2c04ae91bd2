// The keyboard follows the page. When a page moves the focus to one of its fields (a sign-in
// page's name field, on load or after a step), the window gives its web view the keyboard,
// wherever it was (the notice bar's button, say), so that what the person types goes there.
// A script in a world of its own (page scripts cannot reach it, nor fake its message) reports
// the move.
#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

constexpr const char* kFocusWorld = "tarnwick-focus";
constexpr const char* kFocusHandler = "tarnwickFocus";  // as the script names it

constexpr const char* kFocusScript = R"JS((function () {
  function field(el) {
    if (!el || el.disabled) return false;
    if (el.isContentEditable) return true;
    return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT';
  }
  addEventListener('focusin', function (event) {
    if (field(event.target)) window.webkit.messageHandlers.tarnwickFocus.postMessage(true);
  }, true);
})();)JS";

void on_field_focused(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  if (const auto& focused = *static_cast<std::function<void()>*>(data)) focused();
}

}  // namespace

void follow_page_focus(WebKitUserContentManager* manager, std::function<void()> field_focused) {
  auto script = adopt_gref(webkit_user_script_new_for_world(
      kFocusScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFocusWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kFocusHandler,
                                                                       kFocusWorld);
  const std::string signal = std::string("script-message-received::") + kFocusHandler;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_field_focused),
      new std::function<void()>(std::move(field_focused)),
      [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); },
      GConnectFlags(0));
}

}  // namespace fw::webkit
