// Addresses the navigation policy refused that may leave the app (to the browser or mail
// client), given to the window's hand-off handler once it is known whether they were in the
// top-level page or in a frame: only the top-level page's go without a click. WebKitGTK's
// navigation actions carry no frame, so for the one case where it matters (an address refused
// without a click) the window asks its own page. A frame's load is started by its element,
// whose address the top document holds; the bridge's isolated world, which page scripts cannot
// reach, lists those addresses.
//
// What this cannot see (a frame of another site that navigates itself, a frame inside such
// a frame) counts as the top-level page: it is still refused in the window, and the hand-off
// gate holds back what goes to the browser without a click.
#include <string>

#include <nlohmann/json.hpp>

#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

// How long the page may take to list its frames; an answer that comes later opens nothing.
constexpr guint kFrameQueryMilliseconds = 300;

// Lists the addresses of the document's frames, and of the frames of its same-origin frames.
constexpr const char* kFrameAddressesScript = R"JS((function () {
  var found = [];
  function walk(doc, depth) {
    if (!doc || depth > 8) return;
    var frames = doc.querySelectorAll('iframe, frame, object, embed');
    for (var i = 0; i < frames.length; i++) {
      var f = frames[i];
      var address = f.localName === 'object' ? f.data : f.src;
      if (typeof address === 'string' && address !== '') found.push(address);
      var inner = null;
      try { inner = f.contentDocument; } catch (e) {}
      walk(inner, depth + 1);
    }
  }
  walk(document, 0);
  return JSON.stringify(found);
})())JS";

// The address as both sides compare it: parsed, without its fragment.
std::string comparable(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed ? url::with_fragment(*parsed, std::nullopt).href() : std::string();
}

struct FrameQuery {
  std::shared_ptr<WebPage> page;
  url::Url to;
  NavigationFacts facts;
  GRef<GCancellable> cancellable = adopt_gref(g_cancellable_new());
  guint timeout = 0;
};

void answer(std::unique_ptr<FrameQuery> query, bool in_a_frame) {
  query->facts.main_frame = !in_a_frame;
  WebPage& page = *query->page;
  if (!page.closed() && page.spec.window.hand_off)
    page.spec.window.hand_off(query->to, query->facts);
}

void on_frames_listed(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FrameQuery> query(static_cast<FrameQuery*>(data));
  GUniqueOut<GError> error;
  if (query->timeout) g_source_remove(query->timeout);
  auto value = adopt_gref(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  // Cancelled by the timeout, or the page is gone: nothing opens without a click.
  if (!value) return;
  GChars text(jsc_value_to_string(value.get()));
  const Json addresses =
      Json::parse(text.get() ? text.get() : "", nullptr, /*allow_exceptions=*/false);
  const std::string wanted = comparable(query->to.href());
  bool in_a_frame = false;
  if (addresses.is_array())
    for (const Json& address : addresses)
      if (address.is_string() && comparable(address.get<std::string>()) == wanted)
        in_a_frame = true;
  answer(std::move(query), in_a_frame);
}

}  // namespace

void offer_refused_address(const std::shared_ptr<WebPage>& page, const url::Url& to,
                           NavigationFacts facts) {
  if (page->closed() || !page->spec.window.hand_off) return;
  // A click, a key, a request for a new window or a download needs no frame to be found.
  if (facts.user_gesture || facts.new_window || facts.download) {
    page->spec.window.hand_off(to, facts);
    return;
  }
  if (facts.redirect) {
    facts.main_frame = page->main_frame_loading;
    page->spec.window.hand_off(to, facts);
    return;
  }
  auto query = std::make_unique<FrameQuery>(FrameQuery{page, to, facts});
  // The query lives until its callback, which WebKit calls also when it is cancelled.
  FrameQuery* waiting = query.release();
  waiting->timeout = g_timeout_add(
      kFrameQueryMilliseconds,
      [](gpointer data) -> gboolean {
        auto* q = static_cast<FrameQuery*>(data);
        q->timeout = 0;
        g_cancellable_cancel(q->cancellable.get());
        return G_SOURCE_REMOVE;
      },
      waiting);
  webkit_web_view_evaluate_javascript(page->view, kFrameAddressesScript, -1, kBridgeWorld, nullptr,
                                      waiting->cancellable.get(), on_frames_listed, waiting);
}

}  // namespace fw::webkit
