#include "page_click.h"

#include "environment.h"
#include "input.h"
#include "javascript.h"

namespace e2e {

::testing::AssertionResult click_element(WebKitWebView* view, const std::string& selector,
                                         const std::string& frame) {
  // As JSON string literals, so that any quotes of the selectors stay theirs.
  const std::string element = Json(selector).dump();
  const std::string frame_element = Json(frame).dump();
  const std::string document =
      frame.empty() ? "document" : "document.querySelector(" + frame_element + ").contentDocument";
  const bool there = run_until([&] {
    return run_js(view, "(() => { const d = " + document +
                            "; return !!d && d.readyState === 'complete' && !!d.querySelector(" +
                            element + "); })()")
        .to_boolean();
  });
  if (!there) return ::testing::AssertionFailure() << "no element " << selector << " " << frame;
  // Viewport coordinates of the element, through the frame's position (and border) if any.
  const std::string script =
      frame.empty()
          ? "(() => { const r = document.querySelector(" + element +
                ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()"
          : "(() => { const f = document.querySelector(" + frame_element +
                "); const o = f.getBoundingClientRect(); const r = "
                "f.contentDocument.querySelector(" +
                element +
                ").getBoundingClientRect(); return [o.x + f.clientLeft + r.x + r.width / 2, "
                "o.y + f.clientTop + r.y + r.height / 2]; })()";
  const Json box = run_js(view, script).to_json();
  if (!box.is_array())
    return ::testing::AssertionFailure() << "no element " << selector << " " << frame;

  // The page hears of the click a moment after this returns. A script that the test runs
  // through the web view before then would count as a user gesture of its own (WebKit runs
  // such scripts as one) and take the click's user activation away, so the page marks the
  // click in its title, which the view reports by itself, and only then does the test go on.
  static int clicks = 0;
  const std::string mark = "tarnwick-test-click-" + std::to_string(++clicks);
  const std::string clicked_window =
      frame.empty() ? std::string("window")
                    : "document.querySelector(" + frame_element + ").contentWindow";
  if (!run_js(view, "(() => { const before = document.title; " + clicked_window +
                        ".addEventListener('click', () => { window.__titleBeforeClick = before; "
                        "document.title = '" +
                        mark + "'; }, {once: true}); return true; })()")
           .ok())
    return ::testing::AssertionFailure() << "the page took no click listener";
  bool seen = false;
  struct Watch {
    const std::string* mark;
    bool* seen;
  } watch{&mark, &seen};
  const gulong handler = g_signal_connect(
      view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        const char* title = webkit_web_view_get_title(v);
        if (title && *w->mark == title) *w->seen = true;
      }),
      &watch);
  // A click that leaves the page may take the page's process, and the mark, with it: then the
  // load it started tells that the click arrived.
  const gulong left = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_STARTED) *static_cast<Watch*>(data)->seen = true;
      }),
      &watch);
  click(GTK_WIDGET(view), box[0].get<double>(), box[1].get<double>());
  const bool arrived = run_until([&] { return seen; });
  g_signal_handler_disconnect(view, handler);
  g_signal_handler_disconnect(view, left);
  if (!arrived)
    return ::testing::AssertionFailure()
           << "the click on " << selector << " never reached the page";
  const char* title = webkit_web_view_get_title(view);
  if (title && mark == title &&
      !run_js(view, "document.title = window.__titleBeforeClick; true").ok())
    return ::testing::AssertionFailure() << "the page's title could not be put back";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
