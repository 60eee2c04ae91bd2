// Every load event of a window's web view arrives here, once: the window's own record of its
// top-level load (under way or not, where it is and where a redirect came from, which the
// navigation facts read), the page a load committed (for the window's owner), and then what
// the load failures make of it (load_errors.cpp).
#include <string>

#include "framework/gtk/backend.h"
#include "url/url.h"

namespace fw::gtk {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  if (event == WEBKIT_LOAD_STARTED) core.main_frame_loading = true;
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    const char* uri = webkit_web_view_get_uri(view);
    core.load_from = event == WEBKIT_LOAD_STARTED ? std::string() : core.load_at;
    core.load_at = uri ? uri : "";
  }
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
    core.main_frame_loading = false;
  if (event == WEBKIT_LOAD_COMMITTED && core.spec.window.on_page_committed)
    if (const char* uri = webkit_web_view_get_uri(view))
      if (auto address = url::parse(uri)) core.spec.window.on_page_committed(*address);
  load_errors_on_load_changed(core, event);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  core.main_frame_loading = false;
  return load_errors_on_load_failed(core, uri, error) ? TRUE : FALSE;
}

}  // namespace

void watch_page_loads(const std::shared_ptr<WindowCore>& core) {
  connect_shared(core->view, "load-changed", G_CALLBACK(on_load_changed), core);
  connect_shared(core->view, "load-failed", G_CALLBACK(on_load_failed), core);
}

}  // namespace fw::gtk
