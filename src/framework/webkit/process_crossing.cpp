// Loads that take the window between the app's own pages and the server's.
//
// WebKitGTK 6.0 always swaps a view's web process when its top-level page goes to another
// site, and the first such swap that the engine makes of its own accord turns on its process
// prewarming for as long as the app runs: from then on a spare web process waits after every
// load, for a next site that this window never goes to (its own log says "Automatically
// turning on process prewarming because the client would benefit from it"). The spare costs
// about as much as a small page's own process, and no API turns prewarming or the swap off.
// A load that the app starts after ending the page's process is no swap to the engine: the
// far side starts in a fresh process, as with the swap, so nothing of one side's process
// serves the other, and no spare follows. WebKitGTK 4.1 swaps only when asked (it is not).
#include <string>

#include "framework/assets.h"
#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

bool is_own_page(std::string_view address) {
  const std::string prefix = std::string(kLocalAssetScheme) + ":";
  return address.starts_with(prefix);
}

}  // namespace

bool crosses_between_own_pages_and_the_web(WebKitWebView* view, std::string_view to) {
#if TARNWICK_WEBKIT_6
  const char* from = webkit_web_view_get_uri(view);
  if (!from || !*from || g_str_has_prefix(from, "about:")) return false;
  return is_own_page(from) != is_own_page(to);
#else
  (void)view;
  (void)to;
  return false;
#endif
}

void load_across(WebKitWebView* view, const std::string& to) {
  if (crosses_between_own_pages_and_the_web(view, to)) webkit_web_view_terminate_web_process(view);
  webkit_web_view_load_uri(view, to.c_str());
}

}  // namespace fw::webkit
