// The titles of a window's top-level documents, for the window's owner. Each is told with the
// address its document committed at (not the address a load in progress is at, which belongs
// to the next document); the error page's is not told, since it stands in for a failed page
// at that page's address and its title says nothing of the page.
#include <string>

#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  WebPage& page = shared_data<WebPage>(data);
  if (page.closed() || !page.spec.window.on_title_changed || shows_error_page(page)) return;
  const char* title = webkit_web_view_get_title(view);
  if (!title || !*title) return;
  if (auto at = url::parse(page.committed_at)) page.spec.window.on_title_changed(*at, title);
}

}  // namespace

void watch_page_title(const std::shared_ptr<WebPage>& page) {
  connect_shared(page->view, "notify::title", G_CALLBACK(on_title), page);
}

}  // namespace fw::webkit
