// Downloads: the web engine never saves a file by itself. Left alone, WebKit writes whatever a
// page makes it download (an attachment it navigates to or frames, an <a download> it clicks
// from script) into the download folder, replacing a file of the same name, without asking
// anyone. Here every download is caught on its two ways in, the view's response decision and
// the context's download-started signal, and sent one of three ways:
//  - a web download (http, https) is refused in the view and given to the window's hand-off
//    handler, which may send it to the default browser, as the server's own download links go;
//  - content the page made (blob:, data:) is offered in the system's Save dialog
//    (page_download.cpp), but only when a person's click or key started it: a page cannot
//    open dialogs by script;
//  - anything else is cancelled.
#include <functional>
#include <optional>
#include <string>

#include "framework/download_names.h"
#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

// How many recent navigations of a window keep their gesture for a download that follows.
constexpr std::size_t kRememberedNavigations = 16;
// A data: address may be megabytes long; beyond this it is remembered by its length and hash.
constexpr std::size_t kLongestRememberedAddress = 2048;

std::optional<url::Url> parsed(const char* uri) {
  if (!uri) return std::nullopt;
  auto address = url::parse(uri);
  if (!address) return std::nullopt;
  return std::move(*address);
}

bool made_by_the_page(const url::Url& address) {
  return address.scheme() == "blob" || address.scheme() == "data";
}

bool made_by_the_page(std::string_view uri) {
  return uri.starts_with("blob:") || uri.starts_with("data:");
}

std::string gesture_key(std::string_view uri) {
  if (uri.size() <= kLongestRememberedAddress) return std::string(uri);
  return std::string(uri.substr(0, 64)) + '#' + std::to_string(uri.size()) + '#' +
         std::to_string(std::hash<std::string_view>{}(uri));
}

// Whether a user gesture started the latest navigation to `uri` in the window; the answer is
// given once.
bool take_gesture(WebPage& page, const char* uri) {
  if (!uri) return false;
  const std::string key = gesture_key(uri);
  auto& remembered = page.navigation_gestures;
  for (auto it = remembered.rbegin(); it != remembered.rend(); ++it) {
    if (it->first != key) continue;
    const bool gesture = it->second;
    remembered.erase(std::next(it).base());
    return gesture;
  }
  return false;
}

// Gives a refused web download to the window's hand-off; others go nowhere.
void hand_off_download(const std::shared_ptr<WebPage>& page, const url::Url& address,
                       bool main_frame, bool user_gesture) {
  if (!url::is_http_or_https(address)) return;
  NavigationFacts facts;
  facts.download = true;
  facts.main_frame = main_frame;
  facts.user_gesture = user_gesture;
  offer_refused_address(page, address, facts);
}

// Any other handler, or none, would let the engine choose a file in the user's folders.
gboolean on_refused_destination(WebKitDownload* download, char*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
  PageDownloads& offers = shared_data<PageDownloads>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  std::shared_ptr<WebPage> page = view ? offers.page_of(view) : nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const std::optional<url::Url> address = parsed(uri);
  // The app starts no download of its own: one without a window of ours is nobody's.
  if (!page || !address) {
    refuse_download(download);
    return;
  }
  const bool gesture = take_gesture(*page, uri);
  if (made_by_the_page(*address)) {
    // Without a person's click or key it is refused quietly, so a page that sets off
    // downloads by script (in a loop, say) opens no dialog at all.
    if (gesture)
      offer_page_download(offers, page, download);
    else
      refuse_download(download);
    return;
  }
  refuse_download(download);
  // The frame is not known here; the policy does not need it for a download.
  hand_off_download(page, *address, /*main_frame=*/true, gesture);
}

}  // namespace

void refuse_download(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_refused_destination), nullptr);
  webkit_download_cancel(download);
}

void remember_gesture(WebPage& page, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Web downloads are handed off with their gesture; page-made content needs one.
  if (!uri ||
      !(g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:") || made_by_the_page(uri)))
    return;
  page.navigation_gestures.emplace_back(gesture_key(uri),
                                        webkit_navigation_action_is_user_gesture(action));
  if (page.navigation_gestures.size() > kRememberedNavigations)
    page.navigation_gestures.pop_front();
}

void decide_response(const std::shared_ptr<WebPage>& page, WebKitResponsePolicyDecision* decision) {
  WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  const bool download = (disposition && is_attachment(disposition)) ||
                        !webkit_response_policy_decision_is_mime_type_supported(decision);
  if (!download) {
    webkit_policy_decision_use(policy);
    return;
  }
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  const std::optional<url::Url> address = parsed(uri);
  if (address && made_by_the_page(*address)) {
    // Becomes a download, which download-started judges with the navigation's gesture.
    webkit_policy_decision_download(policy);
    return;
  }
  webkit_policy_decision_ignore(policy);
  if (address)
    hand_off_download(page, *address,
                      webkit_response_policy_decision_is_main_frame_main_resource(decision),
                      take_gesture(*page, uri));
}

void watch_downloads(WebKitNetworkSession* network, PageOfView page_of,
                     std::shared_ptr<SaveDialogs> dialogs) {
  auto offers = std::make_shared<PageDownloads>();
  offers->page_of = std::move(page_of);
  offers->dialogs = std::move(dialogs);
  connect_shared(network, "download-started", G_CALLBACK(on_download_started), offers);
}

}  // namespace fw::webkit
