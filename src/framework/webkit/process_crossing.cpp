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
// serves the other, and no spare follows. A step back or forward across the line (the page's
// own history.back()) is made again the same way, so the history stays as it was. WebKitGTK
// 4.1 swaps only when asked (it is not), and there all of this stands aside.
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

// The address of a step back or forward that the app is making itself, in a fresh process.
constexpr const char* kOwnStepKey = "tarnwick-own-history-step";

// Set on the view while the app ends its web process for a crossing (the engine tells of the
// end from within the call).
constexpr const char* kEndingForCrossingKey = "tarnwick-ending-for-crossing";

void end_web_process_for_crossing(WebKitWebView* view) {
  g_object_set_data(G_OBJECT(view), kEndingForCrossingKey, GINT_TO_POINTER(1));
  webkit_web_view_terminate_web_process(view);
  g_object_set_data(G_OBJECT(view), kEndingForCrossingKey, nullptr);
}

// The item of the view's history at `uri` nearest to the current one, back or forward. While
// the engine asks about a step, its list may already have moved on to the step's item.
WebKitBackForwardListItem* nearest_item_at(WebKitWebView* view, const char* uri) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list);
  if (current && g_strcmp0(webkit_back_forward_list_item_get_uri(current), uri) == 0)
    return current;
  for (int distance = 1;; ++distance) {
    WebKitBackForwardListItem* back = webkit_back_forward_list_get_nth_item(list, -distance);
    WebKitBackForwardListItem* forward = webkit_back_forward_list_get_nth_item(list, distance);
    if (!back && !forward) return nullptr;
    for (WebKitBackForwardListItem* item : {back, forward})
      if (item && g_strcmp0(webkit_back_forward_list_item_get_uri(item), uri) == 0) return item;
  }
}

}  // namespace

bool crosses_between_own_pages_and_the_web(WebKitWebView* view, std::string_view to) {
  const char* from = webkit_web_view_get_uri(view);
  if (!from || !*from || g_str_has_prefix(from, "about:")) return false;
  return is_own_page(from) != is_own_page(to);
}

void load_across(WebKitWebView* view, const std::string& to) {
  if (crosses_between_own_pages_and_the_web(view, to)) end_web_process_for_crossing(view);
  webkit_web_view_load_uri(view, to.c_str());
}

bool step_across_in_a_fresh_process(WebKitWebView* view, WebKitNavigationAction* action,
                                    WebKitPolicyDecision* decision) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
    return false;
  const char* to = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!to) return false;
  // The step this function made itself goes ahead.
  if (g_strcmp0(static_cast<const char*>(g_object_get_data(G_OBJECT(view), kOwnStepKey)), to) ==
      0) {
    g_object_set_data(G_OBJECT(view), kOwnStepKey, nullptr);
    return false;
  }
  if (!crosses_between_own_pages_and_the_web(view, to)) return false;
  WebKitBackForwardListItem* item = nearest_item_at(view, to);
  if (!item) return false;
  g_object_set_data_full(G_OBJECT(view), kOwnStepKey, g_strdup(to), g_free);
  webkit_policy_decision_ignore(decision);
  end_web_process_for_crossing(view);
  webkit_web_view_go_to_back_forward_list_item(view, item);
  return true;
}

bool web_process_ends_for_a_crossing(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(view), kEndingForCrossingKey) != nullptr;
}

}  // namespace fw::webkit
