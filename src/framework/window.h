// Windows as the shell sees them: how one is built, and what can be done with a live one.
// Every operation runs on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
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
  // A request to open a new window, which is never opened.
  bool new_window = false;
  // A download the web view would have started; the window never saves one by itself.
  bool download = false;
};

enum class NavigationVerdict {
  kAllow,
  kRefuse,            // refused, nothing else happens
  kRefuseAndHandOff,  // refused; the address may go to the default application
};

// Judges every navigation of the window, in every frame, before it happens; anything but
// kAllow cancels it. Requests for a new window are put to it too, and then dropped. It has
// no side effects: what happens to a refused address is the hand-off handler's business.
using NavigationPredicate = std::function<NavigationVerdict(const url::Url&)>;
// Given the addresses judged kRefuseAndHandOff, and web downloads, with what the web view
// knows of them; it decides whether they go to the default application.
using HandOffHandler = std::function<void(const url::Url&, const NavigationFacts&)>;

// Embedded pages (asset paths, with any query) that stand in for a web page that failed to
// load in the window; empty fields leave the web view's own handling.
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

struct WindowSpec {
  std::string label;
  std::string asset;  // first address: the embedded asset at this path, e.g. "index.html"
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
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual base::Status show() = 0;
  virtual base::Status focus() = 0;
  // Runs `script` in the current page; its result is not waited for.
  virtual base::Status eval(std::string_view script) = 0;
  virtual base::Status navigate(const url::Url& to) = 0;
  // The address the web view shows (or is loading) now.
  virtual base::Result<std::string> current_url() const = 0;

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
  // See WindowSpec::hide_on_close.
  virtual base::Status set_hide_on_close(bool hide) = 0;
};

}  // namespace fw
