// Windows as the shell sees them: how one is built, and what can be done with a live one.
// Every operation runs on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/client_certificates.h"
#include "url/url.h"

namespace fw {

// Logical points (device-independent pixels).
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// What the web view knows of a navigation besides its address.
struct NavigationFacts {
  // In the top-level page (or a request for a new window); false in a frame inside it.
  bool main_frame = true;
  // A click or a key press started it, not a script by itself.
  bool user_gesture = false;
  // The server answered an earlier address with this one.
  bool redirect = false;
  // For a redirect of the top-level page: the address whose answer redirected here.
  std::optional<url::Url> redirected_from = std::nullopt;
  // A form was submitted (or submitted again).
  bool form_submission = false;
  // A request to open a new window, which is never opened.
  bool new_window = false;
  // A download the web view would have started; the window never saves one by itself.
  bool download = false;
};

enum class NavigationVerdict {
  kAllow,
  kRefuse,            // refused, nothing else happens
  kRefuseAndHandOff,  // refused; the address may go to the default application
  // For a request for a new window only: it opens as a pop-up related to the page that asked
  // (that page stays its opener), with the window's `popup` hooks; the window must have them.
  kOpenPopup,
};

// Judges every navigation of the window, in every frame, before it happens, with what the web
// view knows of it; anything but kAllow cancels it. Requests for a new window are put to it
// too, and dropped unless it answers kOpenPopup. What happens to a refused address is the
// hand-off handler's business.
using NavigationPredicate =
    std::function<NavigationVerdict(const url::Url&, const NavigationFacts&)>;
// Given the addresses judged kRefuseAndHandOff, and web downloads, with what the web view
// knows of them; it decides whether they go to the default application.
using HandOffHandler = std::function<void(const url::Url&, const NavigationFacts&)>;

// Embedded pages that stand in for a web page that failed to load in the window; empty fields
// leave the web view's own handling. The error page is an asset path with no query (it is
// shown only in place of a failed page, never at an address of its own); the other two may
// carry one ("index.html?change=1").
struct LoadFailurePages {
  // Shown at the failed address, in place of the page, while the window retries it.
  std::string error_asset;
  // Where the error page's "Change server…" leads.
  std::string change_server_asset;
  // Opened when a page failed on a certificate nobody trusts.
  std::string certificate_asset;
};

// How many calls of one command a page may have waiting for an answer; more are refused with
// `refusal` in the page's own bridge, before they cost the app anything. A page that floods
// one command then cannot hold up its other calls.
struct CallLimit {
  std::string command;
  int waiting = 0;
  std::string refusal;
};

class Window;

// A question the window puts to the person in a small dialog of its own: a heading, a
// sentence, Cancel and one button that goes on; with `text`, a one-line field holding it,
// whose text is the answer.
struct Question {
  std::string heading;
  std::string body;
  std::string accept_label;  // with a mnemonic: "_Remove"
  // The button destroys something the person cannot get back (styled as such); otherwise it
  // is the suggested one.
  bool destructive = false;
  std::optional<std::string> text;
  // A name for the dialog, which tests and accessibility tools find it by.
  std::string name;
};
// The field's text (empty without a field) when the person went on; nothing when they
// cancelled, or the window closed first.
using QuestionAnswer = std::function<void(std::optional<std::string>)>;

// A native bar above the page (where the page cannot draw over it or restyle it): a sentence
// and one button.
struct NoticeBar {
  std::string text;
  std::string button_label;
  std::function<void()> on_button;
  // Escape presses the button too, when the page leaves the key alone (a Cancel).
  bool escape_presses_button = false;
};

// The hooks of a pop-up window that a page of a window opened (kOpenPopup). The pop-up shares
// its opener's session and document-start scripts, is small, and closes with its opener.
struct PopupSpec {
  NavigationPredicate allow_navigation;
  HandOffHandler hand_off;
  std::function<void(const url::Url&)> on_page_committed;
  // The live pop-up, before its first page loads.
  std::function<void(std::shared_ptr<Window>)> on_opened;
};

struct WindowSpec {
  std::string label;
  std::string asset;  // first address: the embedded asset at this path, e.g. "index.html"
  // A web address the window opens first instead of `asset`, when set. Should that first
  // load get no answer (it fails before a page of it arrives, or nothing arrives within
  // `start_timeout`), the window opens the embedded `start_failed_asset` in its place; a
  // certificate nobody trusts goes to the certificate page as for any load.
  std::optional<url::Url> start_url;
  std::string start_failed_asset;
  std::chrono::milliseconds start_timeout{5000};
  std::string title;
  Size inner_size;
  Size min_inner_size;
  // Runs in the main frame before the page's own scripts, after the bridge and the
  // services' page-side scripts, on every document load.
  std::string document_start_script;
  NavigationPredicate allow_navigation;
  HandOffHandler hand_off;
  std::vector<CallLimit> call_limits;
  LoadFailurePages load_failure_pages;
  // The top-level page now shows a document from this address (it committed).
  std::function<void(const url::Url&)> on_page_committed;
  // A load of the top-level page ended (it finished, or failed) and what it brought is on
  // screen: the window drew nothing new for a moment since, or the page is not shown. A page
  // that goes on drawing is taken for settled a second and a half after its load (main
  // thread).
  std::function<void()> on_settled;
  // The top-level page's title changed to `title` (never empty), on the document committed at
  // `at`; not for the error page, which stands in for a failed page at that page's address.
  std::function<void(const url::Url& at, const std::string& title)> on_title_changed;
  // The error page now stands in for the page at this address (it committed), until the
  // next page commits; main thread.
  std::function<void(const url::Url&)> on_error_page_shown;
  // The origin ("https://tasks.example.com") whose top-level documents get the bridge, the
  // services' page-side scripts and the document-start script, besides the embedded pages;
  // pages of any other origin get none of them, and their calls are refused. Read before
  // top-level navigations and at every page call. Unset: every document gets them.
  std::function<std::string()> home_origin;
  // Hooks for a pop-up the predicate lets a page open (kOpenPopup).
  std::function<PopupSpec(const url::Url&)> popup;
  // A server of the window's pages (or of its pop-ups) asked for a client certificate in the
  // TLS handshake; unset, none is given. Answered once, on the main thread.
  std::function<void(const ClientCertificateRequest&, ClientCertificateAnswer)> client_certificate;
  // Closing the window (its close button, Close Window, the window manager) hides it, and
  // the app and the page keep running; Quit still closes it. Window::set_hide_on_close
  // changes it later.
  bool hide_on_close = false;
  // The window is made and its page loaded without showing it; it shows when something
  // activates the app, and by itself when a load needs the person (the certificate page).
  // Like a window hidden by closing it, it is remembered as shown.
  bool start_hidden = false;
  // The window was hidden by closing it (main thread).
  std::function<void()> on_hidden_by_close;
  // The web session the window's pages (and its pop-ups') keep cookies, storage, caches and
  // trusted certificates in, by name: windows naming the same one share it, and no session
  // sees another's, even for pages of one host and port. A name is letters, digits, '-' and
  // '_'. Empty: the app's unnamed session, the one the app kept before it had several.
  std::string session;
  // The label of a live window whose toplevel hosts this page: the page gets a place of its
  // own there (its own title, history buttons, bars and menu) in place of a toplevel of its
  // own, and the toplevel shows one of its pages at a time. A hosted page closes with its
  // host; it starts unseen unless shown (Window::show). Empty: a toplevel of its own.
  std::string host_window;
  // The page became the one its toplevel shows (Window::show, a click on a notification of
  // its own); main thread.
  std::function<void()> on_shown;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Brings the window forward; a page hosted in another's toplevel (or the host's own page)
  // becomes the one that toplevel shows, as it was.
  virtual base::Status show() = 0;
  virtual base::Status focus() = 0;
  // Runs `script` in the current page; its result is not waited for.
  virtual base::Status eval(std::string_view script) = 0;
  virtual base::Status navigate(const url::Url& to) = 0;
  // The address the web view shows (or is loading) now.
  virtual base::Result<std::string> current_url() const = 0;
  // The address of the window's own embedded page (WindowSpec::asset), wherever it is now.
  virtual base::Result<std::string> asset_url() const = 0;

  // Page zoom; 1 is the page's own size. It stays as set across the window's navigations.
  virtual double zoom() const = 0;
  virtual base::Status set_zoom(double level) = 0;
  // Find in page: `find` opens the window's find bar with the keyboard in it; `find_next`
  // goes to the next (or previous) match of what the bar holds, opening the bar when it
  // holds nothing yet.
  virtual base::Status find() = 0;
  virtual base::Status find_next(bool backwards) = 0;
  // Prints the page through the system's print dialog.
  virtual base::Status print() = 0;

  // Shows `bar` above the page, in place of the one shown before; hides it.
  virtual base::Status show_notice(NoticeBar /*bar*/) {
    return base::fail("this window has no notice bar");
  }
  virtual base::Status hide_notice() { return {}; }
  // Tells of a single event in a short sentence that goes by itself (a toast), where the
  // window has a place for one.
  virtual base::Status show_toast(const std::string& /*text*/) {
    return base::fail("this window shows no toasts");
  }
  // Asks `question` over the window; `done` runs once, on the main thread (later, once the
  // person answered). A field left blank (only spaces) cannot be answered with.
  virtual void ask(Question /*question*/, QuestionAnswer done) { done(std::nullopt); }
  // Ends the page for good where the window cannot close: nothing runs or loads in it again,
  // and a platform that can ends its web process too; the window stays, unseen, until the app
  // ends. Every platform can at least leave it blank.
  virtual base::Status end_page() {
    auto blank = url::parse("about:blank");
    return blank ? navigate(*blank) : base::fail("no blank page");
  }
  // Closes the window as a page's window.close() would (pop-ups).
  virtual base::Status close_window() { return base::fail("this window cannot be closed here"); }
  // See WindowSpec::hide_on_close.
  virtual base::Status set_hide_on_close(bool hide) = 0;
};

}  // namespace fw
