// Every load event of a window's web view arrives here, once: the window's own record of its
// top-level load (under way or not, where it is and where a redirect came from, which the
// navigation facts read), the page a load committed (for the window's owner), and then what
// the load failures make of it (load_errors.cpp).
#include <string>

#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WebPage& page = shared_data<WebPage>(data);
  if (event == WEBKIT_LOAD_STARTED) page.main_frame_loading = true;
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    const char* uri = webkit_web_view_get_uri(view);
    page.load_from = event == WEBKIT_LOAD_STARTED ? std::string() : page.load_at;
    page.load_at = uri ? uri : "";
  }
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
    page.main_frame_loading = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    page.committed_at = uri ? uri : "";
    if (page.spec.window.on_page_committed)
      if (auto address = url::parse(page.committed_at))
        page.spec.window.on_page_committed(*address);
  }
  load_errors_on_load_changed(page, event);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  WebPage& page = shared_data<WebPage>(data);
  page.main_frame_loading = false;
  return load_errors_on_load_failed(page, uri, error) ? TRUE : FALSE;
}

}  // namespace

void watch_page_loads(const std::shared_ptr<WebPage>& page) {
  connect_shared(page->view, "load-changed", G_CALLBACK(on_load_changed), page);
  connect_shared(page->view, "load-failed", G_CALLBACK(on_load_failed), page);
}

}  // namespace fw::webkit
