// What the web side of the Linux backend does with WebKit's API and no toolkit widget: the
// page bridge, navigation facts, page loads and their failures, addresses that leave the app,
// downloads, the local-asset scheme, TLS and client certificates, spelling, and the engine's
// settings. The toolkit code calls these; where they need the window or a dialog, they go
// through PageHost (web_page.h) or the small interfaces below.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform.h"
#include "framework/webkit/web_page.h"
#include "framework/webkit/webkit_api.h"
#include "url/url.h"

namespace fw::webkit {

// --- navigation_facts.cpp
// What the navigation action tells: the gesture, a redirect (and, in the top-level page, the
// address it came from), a form, a new-window request.
NavigationFacts facts_of_navigation(const WebPage& page, WebKitNavigationAction* action,
                                    bool new_window);

// --- navigation_decisions.cpp
// Makes the window of a sign-in pop-up for `to` and gives its view; null when none is made.
using PopupOpener = std::function<WebKitWebView*(const url::Url& to)>;
// Puts every navigation and request for a new window of the page's view to the window's
// predicate, hands refused addresses off, and sends responses to the download decisions; a
// request the predicate answers with a pop-up goes to `open_popup`.
void decide_navigations(const std::shared_ptr<WebPage>& page, PopupOpener open_popup);
// Puts `uri` to the window's navigation predicate; an address that does not parse is refused,
// and only a request for a new window of a window that makes pop-ups may become one.
NavigationVerdict ask_navigation_predicate(const WebPage& page, const char* uri,
                                           const NavigationFacts& facts);

// --- page_loads.cpp
// The one place the view's load events arrive: keeps the page's record of its top-level
// load up to date, tells the window's owner of committed pages, and hands failures on to the
// page's load errors.
void watch_page_loads(const std::shared_ptr<WebPage>& page);

// --- refused_addresses.cpp
// Gives a refused address to the window's hand-off handler once it is known whether it was
// in the top-level page or in a frame (which may mean asking the page, asynchronously).
// Every address that leaves the app from a window goes this way (refused navigations, new
// windows, web downloads), to the window's hand-off handler and from there through the
// app's one gate (AppHandle::open_outside).
void offer_refused_address(const std::shared_ptr<WebPage>& page, const url::Url& to,
                           NavigationFacts facts);

// --- download_policy.cpp
// Where the person chooses a file for content a page made, and hears that it was not saved:
// the toolkit's dialogs, over the window that shows `view`.
struct SaveDialogs {
  virtual ~SaveDialogs() = default;
  // Asks where to save, offering `suggested_name`; `answered` gets the chosen file, or null
  // when the person cancelled. Runs `answered` once, later.
  virtual void choose_file(WebKitWebView* view, const std::string& suggested_name,
                           std::function<void(GRef<GFile>)> answered) = 0;
  virtual void tell_not_saved(WebKitWebView* view, const std::string& reason) = 0;
};
// Nothing the web view would download is saved by the engine itself: a web download is
// refused and given to the window's hand-off handler; content the page made (blob:, data:)
// that a person's gesture set off is offered in the Save dialog; anything else is cancelled.
// Answers a response decision: what the view can show is shown, a download is refused.
void decide_response(const std::shared_ptr<WebPage>& page, WebKitResponsePolicyDecision* decision);
// Remembers whether a user gesture started an allowed navigation of the window, for a
// download its response may turn out to be.
void remember_gesture(WebPage& page, WebKitNavigationAction* action);
// Takes in every download of the web views on `network` (their context or network session).
void watch_downloads(WebKitNetworkSession* network, PageOfView page_of,
                     std::shared_ptr<SaveDialogs> dialogs);
// Cancels `download` before the engine can choose a file for it.
void refuse_download(WebKitDownload* download);

// --- page_download.cpp
// The page-made downloads of one web context.
struct PageDownloads : std::enable_shared_from_this<PageDownloads> {
  PageOfView page_of;
  std::shared_ptr<SaveDialogs> dialogs;
  // A Save dialog is open or its download under way: the next one is refused meanwhile.
  bool offering = false;
};
// Asks the person where to save `download` and has the engine write it there; refused while
// another one is offered.
void offer_page_download(PageDownloads& offers, const std::shared_ptr<WebPage>& page,
                         WebKitDownload* download);

// --- asset_scheme.cpp
// Serves the embedded assets of the requesting page on the local-asset scheme.
void register_asset_scheme(WebKitWebContext* context, PageOfView page_of);
// The address of the embedded asset at `asset` ("index.html", "/index.html?change=1").
std::string local_asset_address(std::string_view asset);

// --- bridge.cpp
// The isolated script world the bridge's native end lives in; page scripts never run there.
inline constexpr const char* kBridgeWorld = "tarnwick-bridge";
// The script message handler in that world.
inline constexpr const char* kBridgeHandler = "tarnwickBridge";
// Adds the page bridge (both worlds), then the service scripts, then the window's own
// document-start script, all in the top frame at document start, and connects the bridge's
// message handler to the page.
void install_page_scripts(WebKitUserContentManager* manager, const std::shared_ptr<WebPage>& page);
// Limits the scripts anew to the window's home origin when it changed; called before each
// navigation the window allows, so the next document already gets the right ones.
void refresh_page_scripts(PageScripts& scripts);

// --- spelling.cpp
// The spell-checking languages of the user's locale ("en_GB", "en"), most wanted first;
// none for the C locale.
std::vector<std::string> locale_spelling_languages();
void enable_spell_checking(WebKitWebContext* context);
// Runs `first_focus` when a text field of a page of `manager`'s view first takes the focus
// (the spelling dictionaries are loaded then, before the first key).
void load_spelling_on_first_focus(WebKitUserContentManager* manager,
                                  std::function<void()> first_focus);

// --- world_messages.cpp
// A script that runs in every frame of a page at document start, in a script world of its
// own, and posts to `handler` there when what it watches for happens.
struct WorldMessage {
  const char* world;
  const char* handler;
  const char* script;
};
// Adds `message`'s script to `manager`'s pages and runs `heard` for each message it posts.
void hear_from_world(WebKitUserContentManager* manager, const WorldMessage& message,
                     std::function<void()> heard);

// --- page_focus.cpp
// Runs `field_focused` whenever a page of `manager`'s views (a window's, and its pop-ups',
// which share the manager) moves the focus to one of its fields.
void follow_page_focus(WebKitUserContentManager* manager, std::function<void()> field_focused);

// --- process_crossing.cpp
// Whether a load of `to` takes the view's top-level page between the app's own pages and the
// web (a change of site that WebKitGTK 6.0 would make in another web process).
bool crosses_between_own_pages_and_the_web(WebKitWebView* view, std::string_view to);
// Loads `to` in the view; a load across that line starts in a fresh web process that the app
// asks for itself, since the engine's own swap keeps a spare process running ever after.
void load_across(WebKitWebView* view, const std::string& to);
// A step back or forward in the view's history (the page's own history.back(), say) across
// that line is made again in a fresh web process; true when it was (the engine's own step,
// `decision`, is then ignored).
bool step_across_in_a_fresh_process(WebKitWebView* view, WebKitNavigationAction* action,
                                    WebKitPolicyDecision* decision);
// Whether the view's web process is ending because one of the two above ends it, which is no
// fault of the page's: true while its web-process-terminated signal is being emitted for that.
bool web_process_ends_for_a_crossing(WebKitWebView* view);

// --- load_errors.cpp
// What kind of failure a page load that failed with `error` was, in the words the error
// page uses ("refused", "timeout", "not-found", "unreachable", "reset", "tls", "other");
// empty for failures that are not the server's (the person went elsewhere, the navigation
// policy refused, a download took over).
std::string load_error_kind(const GError* error);
// Shows the window's embedded error page in place of a web page that failed to load, and
// retries it; sends certificate failures to the window's certificate page. A page whose web
// process crashed is loaded again, or, when it crashed moments before too, replaced by the
// error page.
void watch_load_failures(const std::shared_ptr<WebPage>& page);
// What the page's load errors make of a load event (page_loads.cpp passes each on); true
// when a failed load was answered with the error page.
void load_errors_on_load_changed(WebPage& page, WebKitLoadEvent event);
bool load_errors_on_load_failed(WebPage& page, const char* uri, const GError* error);
// Loads the window's first address, a web one (WindowSpec::start_url), with its fallback.
void load_start_url(const std::shared_ptr<WebPage>& page, const url::Url& start);
// Whether `path` is the error page, which is shown only in place of a failed page and never
// served at an address of its own.
bool is_error_page_asset(const WebPage& page, std::string_view path);
// Whether the top-level page is the error page (or it is on its way in), standing in for a
// failed page at that page's address.
bool shows_error_page(const WebPage& page);

// --- page_title.cpp
// Tells the window's owner of the titles of the top-level page's documents (not the error
// page's), with the address each document committed at.
void watch_page_title(const std::shared_ptr<WebPage>& page);
// The person chose no client certificate for `server` (url::host_and_port): a top-level page
// there that fails now says so instead of retrying.
void note_client_certificate_asked(WebPage& page);
void note_client_certificate_declined(WebPage& page, const std::string& server);
// The page at `server` is loaded again because the engine gave up on its request for a
// client certificate while the person chose one: should that load fail as cancelled too, the
// error page says so.
void note_client_certificate_load_again(WebPage& page, const std::string& server);

// --- tls.cpp
// Certificate checks of their own, and trust handed to the network side that `network` gives
// for a web session (WindowSpec::session; null when there is none).
using SessionNetwork = std::function<WebKitNetworkSession*(const std::string& session)>;
std::unique_ptr<Certificates> make_certificates(SessionNetwork network);

// --- client_certificates.cpp
// Puts a server's request for a client certificate to the window's handler and answers the
// engine with what it chose.
void answer_client_certificate_requests(const std::shared_ptr<WebPage>& page);
// The toolkit's dialogs for client certificates, over the app's window.
struct CertificateDialogs {
  virtual ~CertificateDialogs() = default;
  virtual void choose_pkcs12_file(
      std::string_view title, std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void ask_pkcs12_passphrase(std::string_view prompt,
                                     std::function<void(std::optional<std::string>)> done) = 0;
};
// PKCS#12 files read by GIO, the toolkit's dialogs, passphrases in the Secret Service under
// a schema named after `identifier`.
std::unique_ptr<ClientCertificates> make_client_certificates(
    const std::string& identifier, std::shared_ptr<CertificateDialogs> dialogs);
// Runs `done` once no passphrase is on its way to or from the keyring's store (at once when
// none is): the app ends only then. Each such call gives up after a few seconds.
void when_secrets_settled(std::function<void()> done);

// --- session_folders.cpp
// Where a web session (WindowSpec::session) keeps its files: the unnamed one in the app's own
// data and cache folders, a named one in "servers/<name>" inside each.
struct SessionFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};
bool is_session_name(std::string_view name);
SessionFolders session_folders(const std::string& identifier, const std::string& session);
// Platform::move_unnamed_session_into, for the app named `identifier`; neither session may
// be open.
base::Status move_unnamed_session_into(const std::string& identifier, const std::string& session);
// Marks the named session's folders as removed: they are deleted now when nothing has them
// open (delete_session_folders), else at the next start (delete_removed_sessions), before any
// session opens. The mark is what makes the deletion survive a crash in between.
base::Status mark_session_removed(const std::string& identifier, const std::string& session);
base::Status delete_session_folders(const std::string& identifier, const std::string& session);
// Deletes the folders of every named session marked removed.
void delete_removed_sessions(const std::string& identifier);
// Platform::kept_sessions, for the app named `identifier`.
std::vector<std::string> kept_sessions(const std::string& identifier);

// --- settings.cpp
// The web context and web view settings: everything tuned for memory and quiet lives there.
GRef<WebKitWebContext> make_web_context();
// Cookies, storage and the disk cache of the web session `session` in its own folders
// (session_folders).
GRef<WebKitNetworkSession> make_network_session(const std::string& identifier,
                                                const std::string& session);
GRef<WebKitSettings> make_web_view_settings();

}  // namespace fw::webkit
