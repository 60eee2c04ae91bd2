// The keyboard follows the page. When a page moves the focus to one of its fields (a sign-in
// page's name field, on load or after a step), the window gives its web view the keyboard,
// wherever it was (the notice bar's button, say), so that what the person types goes there.
// A script in a world of its own reports the move (hear_from_world).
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

}  // namespace

void follow_page_focus(WebKitUserContentManager* manager, std::function<void()> field_focused) {
  hear_from_world(manager, {kFocusWorld, kFocusHandler, kFocusScript}, std::move(field_focused));
}

}  // namespace fw::webkit
