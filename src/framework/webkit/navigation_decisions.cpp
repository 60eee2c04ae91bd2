// The view's policy decisions, turned into calls of the window's own code: every navigation and
// request for a new window goes to the window's predicate, a refused address that may leave
// the app goes to the hand-off, and a response goes to the download decisions.
#include <string>
#include <utility>

#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

struct Decisions {
  std::shared_ptr<WebPage> page;
  PopupOpener open_popup;
};

const char* navigation_uri(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// Judges a navigation (or a request for a new window), answers `decision` when there is one,
// and gives a refused address that may leave the app to the hand-off. Returns the verdict.
NavigationVerdict judge_and_hand_off(const std::shared_ptr<WebPage>& page,
                                     WebKitNavigationAction* action, bool new_window,
                                     WebKitPolicyDecision* decision) {
  const char* uri = navigation_uri(action);
  const NavigationFacts facts = facts_of_navigation(*page, action, new_window);
  const NavigationVerdict verdict = ask_navigation_predicate(*page, uri, facts);
  if (decision) {
    if (verdict == NavigationVerdict::kAllow && !new_window &&
        step_across_in_a_fresh_process(page->view, action, decision)) {
      // Made again, in a fresh process.
    } else if (verdict == NavigationVerdict::kAllow && !new_window) {
      // For a download the response may turn out to be.
      remember_gesture(*page, action);
      // The document that comes next gets the scripts its origin is owed.
      if (page->page_scripts) refresh_page_scripts(*page->page_scripts);
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
  }
  if (verdict == NavigationVerdict::kRefuseAndHandOff)
    if (auto address = url::parse(uri)) offer_refused_address(page, *address, facts);
  return verdict;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& page = shared_data<Decisions>(data).page;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // WebKit's own handling would save attachments and unknown types by itself.
    decide_response(page, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  judge_and_hand_off(page, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, decision);
  return TRUE;
}

// window.open: the view of a new pop-up, or none (the request was refused or handed off). The
// engine's signal returns the view as its toolkit's widget type; the pointer is the same.
WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  const Decisions& decisions = shared_data<Decisions>(data);
  if (judge_and_hand_off(decisions.page, action, /*new_window=*/true, nullptr) !=
      NavigationVerdict::kOpenPopup)
    return nullptr;
  auto address = url::parse(navigation_uri(action));
  return address && decisions.open_popup ? decisions.open_popup(*address) : nullptr;
}

}  // namespace

NavigationVerdict ask_navigation_predicate(const WebPage& page, const char* uri,
                                           const NavigationFacts& facts) {
  if (!uri) return NavigationVerdict::kRefuse;
  auto address = url::parse(uri);
  if (!address) return NavigationVerdict::kRefuse;
  const WindowSpec& ws = page.spec.window;
  const NavigationVerdict verdict =
      ws.allow_navigation ? ws.allow_navigation(*address, facts) : NavigationVerdict::kAllow;
  // Only a request for a new window may become a pop-up.
  if (verdict == NavigationVerdict::kOpenPopup && (!facts.new_window || page.is_popup || !ws.popup))
    return NavigationVerdict::kRefuse;
  return verdict;
}

void decide_navigations(const std::shared_ptr<WebPage>& page, PopupOpener open_popup) {
  auto decisions = std::make_shared<Decisions>(Decisions{page, std::move(open_popup)});
  connect_shared(page->view, "decide-policy", G_CALLBACK(on_decide_policy), decisions);
  connect_shared(page->view, "create", G_CALLBACK(on_create), decisions);
}

}  // namespace fw::webkit
