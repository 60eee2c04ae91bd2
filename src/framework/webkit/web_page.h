// The web side of one window: its web view, the scripts its documents get, what it knows of
// its loads and navigations, and the window's handlers for them. The toolkit's window holds
// one and reaches it through the functions of web_engine.h; the page reaches the window only
// through PageHost.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform.h"
#include "framework/timers.h"
#include "framework/webkit/webkit_api.h"

namespace fw::webkit {

struct LoadErrors;

// What the page asks of the window around it; the toolkit's window implements it.
struct PageHost {
  virtual ~PageHost() = default;
  // A load needs the person (the certificate page): a window kept hidden shows itself.
  virtual void show_for_the_person() = 0;
};

// The scripts every top-level document of a window (and of its pop-ups, which share its
// user-content manager) gets at document start, limited to the window's home origin and the
// embedded pages when the window has one (bridge.cpp).
struct PageScripts {
  GRef<WebKitUserContentManager> manager;
  // Source and script world (null: the page's own) of each, in order.
  std::vector<std::pair<std::string, const char*>> scripts;
  std::function<std::string()> home_origin;
  // What the installed scripts are limited to; nullopt before the first installation.
  std::optional<std::string> installed_for;
};

struct WebPage {
  // The window's spec: most of its handlers (navigation, hand-off, page calls, failed loads)
  // are the page's.
  PlatformWindowSpec spec;
  // Null once the window is gone.
  WebKitWebView* view = nullptr;
  std::weak_ptr<PageHost> host;
  // What the page does by itself after a delay (retrying a failed load) runs on these.
  std::shared_ptr<Timers> timers;

  std::shared_ptr<PageScripts> page_scripts;
  // The top-level page has a load under way (started, not yet committed or failed).
  bool main_frame_loading = false;
  // What the window knows of its failed loads (load_errors.cpp).
  std::shared_ptr<LoadErrors> load_errors;
  // The address that load is at now, and the one it was at before its last redirect.
  std::string load_at;
  std::string load_from;
  // The address of the document the top-level page shows (its last commit).
  std::string committed_at;
  // The latest navigations' addresses, each with whether a user gesture started it, for the
  // download one of them may turn into (download_policy.cpp).
  std::deque<std::pair<std::string, bool>> navigation_gestures;
  // The page is a sign-in pop-up's, which opens no pop-ups of its own.
  bool is_popup = false;

  bool closed() const { return view == nullptr; }
  // The window is gone. A pop-up's hooks may hold the pop-up's own window (its sign-in needs
  // it to the end): they go with it.
  void window_gone() {
    view = nullptr;
    if (!is_popup) return;
    spec.window.allow_navigation = nullptr;
    spec.window.hand_off = nullptr;
    spec.window.on_page_committed = nullptr;
  }
};

// The page of one of the app's open windows that shows `view`; null for none.
using PageOfView = std::function<std::shared_ptr<WebPage>(WebKitWebView* view)>;

}  // namespace fw::webkit
