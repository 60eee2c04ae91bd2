// What WebKit tells about a navigation: the gesture, a redirect (and, for the top-level
// page's, the address whose answer redirected), a form, a request for a new window. WebKitGTK's
// navigation actions carry no frame: a redirect counts as the top-level page's while that page
// has a load under way (page_loads.cpp keeps track).
#include <string>

#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {

NavigationFacts facts_of_navigation(const WebPage& page, WebKitNavigationAction* action,
                                    bool new_window) {
  NavigationFacts facts;
  facts.user_gesture = webkit_navigation_action_is_user_gesture(action);
  facts.redirect = webkit_navigation_action_is_redirect(action);
  facts.new_window = new_window;
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  facts.form_submission = type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                          type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  if (facts.redirect && !page.closed()) {
    facts.main_frame = page.main_frame_loading;
    // WebKit moves the view's address to the target of a redirect of the top-level load
    // before it asks about it (a frame's redirect leaves it alone); the address the load was
    // at before is the one whose answer redirected.
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* shown = webkit_web_view_get_uri(page.view);
    if (page.main_frame_loading && target && shown && g_strcmp0(target, shown) == 0) {
      const std::string& from = page.load_at == target ? page.load_from : page.load_at;
      if (auto address = url::parse(from)) facts.redirected_from = *address;
    }
  }
  return facts;
}

}  // namespace fw::webkit
