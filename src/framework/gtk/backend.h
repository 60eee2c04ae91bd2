// Internals of the GTK backend shared between its source files. Nothing outside
// src/framework/gtk includes this; tests reach the backend through gtk_platform.h.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/gio/session_services.h"
#include "framework/gtk/gtk_gref.h"
#include "framework/gtk/gtk_platform.h"
#include "framework/platform.h"
#include "framework/timers.h"

namespace fw::gtk {

// Connects `callback` to `signal` of `instance` with a shared reference to `data` as its
// user data, released when the connection goes (the object is finalized or it is
// disconnected). Handlers cast their user data with `shared_data<T>`.
template <class T>
gulong connect_shared(gpointer instance, const char* signal, GCallback callback,
                      std::shared_ptr<T> data, bool after = false) {
  return g_signal_connect_data(
      instance, signal, callback, new std::shared_ptr<T>(std::move(data)),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<T>*>(p); },
      after ? G_CONNECT_AFTER : GConnectFlags(0));
}
template <class T>
T& shared_data(gpointer user_data) {
  return **static_cast<std::shared_ptr<T>*>(user_data);
}

struct Backend;
struct LoadErrors;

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

// The state of one window, shared by the Window object the core holds and by the signal
// connections of its widgets, so that either may outlive the other.
struct WindowCore {
  std::weak_ptr<Backend> backend;
  PlatformWindowSpec spec;

  // Null once the window is destroyed.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menu_bar = nullptr;
  // The find bar below the web view, made when it is first opened.
  GtkWidget* find_bar = nullptr;
  GtkWidget* find_entry = nullptr;
  // Shortcuts that act before the page sees the key (Quit, Close Window).
  std::vector<Accelerator> always_first_shortcuts;
  // The notice bar above the web view, made when it is first shown (notice_bar.cpp).
  GtkWidget* notice_bar = nullptr;
  GtkWidget* notice_label = nullptr;
  GtkWidget* notice_button = nullptr;
  std::function<void()> notice_action;
  std::shared_ptr<PageScripts> page_scripts;
  // Sign-in pop-ups this window's pages opened; they close with it. Null for a pop-up.
  std::vector<std::weak_ptr<WindowCore>> popups;
  bool is_popup = false;

  // The size and position outside the maximized and full-screen states, which is what is
  // worth remembering; the states themselves as the window manager last reported them.
  int normal_width = 0;
  int normal_height = 0;
  std::optional<int> normal_x;
  std::optional<int> normal_y;
  bool maximized = false;
  bool fullscreen = false;
  // An update of the above is queued for when the window manager's changes settle.
  bool geometry_update_pending = false;
  // The top-level page has a load under way (started, not yet committed or failed).
  bool main_frame_loading = false;
  // What the window knows of its failed loads (load_errors.cpp).
  std::shared_ptr<LoadErrors> load_errors;
  // The address that load is at now, and the one it was at before its last redirect.
  std::string load_at;
  std::string load_from;
  // The latest navigations' addresses, each with whether a user gesture started it, for the
  // download one of them may turn into (download_policy.cpp).
  std::deque<std::pair<std::string, bool>> navigation_gestures;

  // Closing hides the window instead of destroying it (the app keeps running); it is
  // hidden that way (or started hidden) now, which is not a state worth remembering for the
  // next start.
  bool hide_on_close = false;
  bool hidden_by_close = false;

  bool closed() const { return window == nullptr; }
  // Sizes in WindowSpec and in WindowGeometry are the web view's (the page's viewport);
  // the GTK window also holds the menu bar above it.
  int chrome_height() const;
  void update_size_hints();
  // Puts `uri` to the window's navigation predicate; an address that does not parse is
  // refused.
  NavigationVerdict judge_navigation(const char* uri, const NavigationFacts& facts) const;
  void geometry_changed() const;
};

// What the platform object and its windows share. The session services (gio/) reach the
// application through it.
struct Backend : std::enable_shared_from_this<Backend>, gio::SessionApp {
  ~Backend() override;

  std::string app_identifier() const override { return identifier; }
  std::string app_display_name() const override { return product_name; }
  void bring_forward(const std::string& activation_token) override { activate(activation_token); }
  // Activates the item's action of the application object, as the menu bar's item does.
  void choose_menu_item(const MenuItem& item) override;

  std::thread::id main_thread;
  bool gtk_ready = false;
  bool running = false;
  bool quit_requested = false;
  // Set while Quit closes the windows: then closing destroys even a window that hides.
  bool quitting = false;

  std::string product_name;
  std::string version;
  std::string identifier;

  GRef<WebKitWebContext> context;
  // The spell checker's dictionaries are loaded (spelling.cpp).
  bool spelling_loaded = false;
  std::vector<std::weak_ptr<WindowCore>> windows;
  // What windows do by themselves after a delay runs on these (tests bring their own).
  std::shared_ptr<Timers> timers;

  // The one application object (application.cpp): single instance, activation, the actions
  // and their shortcuts, the windows and the end of the loop. Made once the identifier is
  // known, at the first window or at run().
  GRef<GtkApplication> application;
  bool application_ran = false;

  std::optional<MenuBar> menu;
  std::function<void(const MenuEvent&)> on_menu_event;
  // The actions that have shortcuts from the current menu bar, and the actions of its check
  // items, to take them back when the bar is replaced.
  std::vector<std::string> actions_with_shortcuts;
  std::vector<std::string> check_actions;

  base::Status ensure_gtk();
  // Makes and registers the application object (on the session bus when there is an
  // identifier); after this, `application` is set.
  base::Status ensure_application();
  // Another process of this app runs already (the registration found it on the bus).
  bool another_instance_runs() const;
  // Asks the process that runs to show its window, with this launch's activation token.
  void hand_over_to_the_running_instance();
  // Lets the application object go once the loop has ended.
  void release_application();
  WebKitWebContext* web_context();
  void window_destroyed(const WindowCore* core);
  void quit();
  // Shows every window, raised and focused; `activation_token` (from the notification
  // service or a launcher) lets a Wayland compositor give it the focus.
  void activate(const std::string& activation_token = {});
  // Closes every window for good (each asks its closing handler, also a window that hides
  // when closed), then quits the loop.
  void close_all_and_quit();
  std::vector<std::shared_ptr<WindowCore>> live_windows() const;
  // The open window showing `view`, if any.
  std::shared_ptr<WindowCore> window_of(const WebKitWebView* view) const;
};

// --- window.cpp
base::Result<std::shared_ptr<PlatformWindow>> create_window(Backend& backend, PlatformWindowSpec spec);
// Connects the signals of a window's GtkWindow and web view, once both exist.
void connect_window_signals(const std::shared_ptr<WindowCore>& core);
// The Window object of a live window core.
std::shared_ptr<PlatformWindow> platform_window_of(std::shared_ptr<WindowCore> core);

// --- popups.cpp
// The web view of a new pop-up window related to `opener`'s view, for `to`, which the
// opener's predicate answered kOpenPopup; null when the window makes no pop-ups.
GtkWidget* create_popup(const std::shared_ptr<WindowCore>& opener, const url::Url& to);
// Closes the pop-ups of `core`.
void close_popups(WindowCore& core);

// --- notice_bar.cpp
void show_notice_bar(WindowCore& core, NoticeBar bar);
void hide_notice_bar(WindowCore& core);

// --- navigation_facts.cpp
// What the navigation action tells: the gesture, a redirect (and, in the top-level page, the
// address it came from), a form, a new-window request.
NavigationFacts facts_of(const WindowCore& core, WebKitNavigationAction* action, bool new_window);

// --- page_loads.cpp
// The one place the view's load events arrive: keeps the window's record of its top-level
// load up to date, tells the window's owner of committed pages, and hands failures on to the
// window's load errors.
void watch_page_loads(const std::shared_ptr<WindowCore>& core);

// --- refused_addresses.cpp
// Gives a refused address to the window's hand-off handler once it is known whether it was
// in the top-level page or in a frame (which may mean asking the page, asynchronously).
// Every address that leaves the app from a window goes this way (refused navigations, new
// windows, web downloads), to the window's hand-off handler and from there through the
// app's one gate (AppHandle::open_outside).
void hand_off(const std::shared_ptr<WindowCore>& core, const url::Url& to, NavigationFacts facts);

// --- download_policy.cpp
// Nothing the web view would download is saved by the engine itself: a web download is
// refused and given to the window's hand-off handler; content the page made (blob:, data:)
// that a person's gesture set off is offered in the Save dialog; anything else is cancelled.
// Answers a response decision: what the view can show is shown, a download is refused.
void decide_response(const std::shared_ptr<WindowCore>& core, WebKitResponsePolicyDecision* decision);
// Remembers whether a user gesture started an allowed navigation of the window, for a
// download its response may turn out to be.
void remember_gesture(WindowCore& core, WebKitNavigationAction* action);
// Takes in every download of `context`'s web views.
void watch_downloads(WebKitWebContext* context, std::weak_ptr<Backend> backend);
// Cancels `download` before the engine can choose a file for it.
void refuse_download(WebKitDownload* download);

// --- page_download.cpp
// The page-made downloads of one web context.
struct PageDownloads : std::enable_shared_from_this<PageDownloads> {
  std::weak_ptr<Backend> backend;
  // A Save dialog is open or its download under way: the next one is refused meanwhile.
  bool offering = false;
};
// Asks the person where to save `download` and has the engine write it there; refused while
// another one is offered.
void offer_page_download(PageDownloads& offers, const std::shared_ptr<WindowCore>& core,
                         WebKitDownload* download);

// --- placement.cpp
// True on Wayland: there the compositor alone places windows and a client cannot learn
// where they are, so a window's position is neither set nor read.
bool compositor_places_windows(GtkWindow* window);

// --- asset_scheme.cpp
// Serves the embedded assets of the requesting window of `backend` on the local-asset scheme.
void register_asset_scheme(WebKitWebContext* context, std::weak_ptr<Backend> backend);
// The address of the embedded asset at `asset` ("index.html", "/index.html?change=1").
std::string local_asset_address(std::string_view asset);

// --- bridge.cpp
// Adds the page bridge (both worlds), then the service scripts, then the window's own
// document-start script, all in the top frame at document start, and connects the bridge's
// message handler to the window.
void install_page_scripts(WebKitUserContentManager* manager, const std::shared_ptr<WindowCore>& core);
// Limits the scripts anew to the window's home origin when it changed; called before each
// navigation the window allows, so the next document already gets the right ones.
void refresh_page_scripts(PageScripts& scripts);

// --- keys.cpp
// Key presses reach the focused web view (the page) before the menu's shortcuts.
void send_keys_to_the_page_first(const std::shared_ptr<WindowCore>& core);

// --- find_bar.cpp
// Opens the window's find bar with the keyboard in it.
void open_find_bar(const std::shared_ptr<WindowCore>& core);
// The next or previous match of what the bar holds; opens the bar when it holds nothing.
void find_again(const std::shared_ptr<WindowCore>& core, bool backwards);

// --- print.cpp
// Shows the print dialog for the window's page and prints what the user chose.
void print_page(WindowCore& core);

// --- spelling.cpp
void enable_spell_checking(WebKitWebContext* context);
// Loads the spelling dictionaries when a text field of a page of `manager`'s view first takes
// the focus.
void load_spelling_on_first_typing(WebKitUserContentManager* manager, std::weak_ptr<Backend> backend);

// --- application.cpp
// Raises `window` with the activation token, or with the display server's time now where
// there is none (no key or click of ours started this).
void present_with_token(GtkWindow* window, const std::string& activation_token);

// --- menu.cpp
// Builds the menu bar of `bar` into `core`'s window, replacing the one it had. The items
// activate actions of the application object and of the window (below).
void attach_menu_bar(WindowCore& core, const MenuBar& bar);
void detach_menu_bar(WindowCore& core);
// Gives the application the shortcuts and check-item actions of `bar`, replacing those of
// the bar before.
void set_menu_shortcuts(Backend& backend, const MenuBar& bar);

// --- actions.cpp
// The action a menu item activates: "app.menu" with the item's id as its target, "app.quit",
// "app.about", "win.close", "win.undo", ..., and for a check item an action of its own with
// its state ("app.check-" and the id); no name for an item that does nothing.
struct ItemAction {
  std::string name;
  std::string target;  // "app.menu" only
  // The detailed name, as GtkApplication's shortcuts take it: app.menu('back').
  std::string detailed() const;
};
ItemAction action_of(const MenuItem& item);
// The application's actions: "app.menu" (an item of the shell's, by id), "app.quit",
// "app.about" and "app.shortcuts".
void add_application_actions(Backend& backend);
// Adds the stateful action of each check item in `items` to the application, named by
// action_of.
void add_check_actions(Backend& backend, const std::vector<MenuItem>& items);
// The window's own standard actions ("win.close", "win.undo", ...).
void add_window_actions(const std::shared_ptr<WindowCore>& core);

// --- shortcuts_window.cpp
// Help → Keyboard Shortcuts: every shortcut of the menu bar, by menu.
void show_keyboard_shortcuts(const Backend& backend, GtkWindow* parent);

// --- load_errors.cpp
// Shows the window's embedded error page in place of a web page that failed to load, and
// retries it; sends certificate failures to the window's certificate page. A page whose web
// process crashed is loaded again, or, when it crashed moments before too, replaced by the
// error page.
void watch_load_failures(const std::shared_ptr<WindowCore>& core);
// What the window's load errors make of a load event (page_loads.cpp passes each on); true
// when a failed load was answered with the error page.
void load_errors_on_load_changed(WindowCore& core, WebKitLoadEvent event);
bool load_errors_on_load_failed(WindowCore& core, const char* uri, const GError* error);
// Loads the window's first address, a web one (WindowSpec::start_url), with its fallback.
void load_start_url(const std::shared_ptr<WindowCore>& core, const url::Url& start);
// Whether `path` is the error page, which is shown only in place of a failed page and never
// served at an address of its own.
bool is_error_page_asset(const WindowCore& core, std::string_view path);
// The person chose no client certificate for `host`:`port`: a top-level page there that fails
// now says so instead of retrying.
void note_client_certificate_asked(WindowCore& core);
void note_client_certificate_declined(WindowCore& core, const char* host, unsigned port);

// --- tls.cpp
std::unique_ptr<Certificates> make_certificates(std::weak_ptr<Backend> backend);

// --- client_certificates.cpp
std::unique_ptr<ClientCertificates> make_client_certificates(std::weak_ptr<Backend> backend);

// --- client_certificate_request.cpp
// Puts a server's request for a client certificate to the window's handler and answers the
// engine with what it chose.
void answer_client_certificate_requests(const std::shared_ptr<WindowCore>& core);

// --- client_certificate_dialogs.cpp
void choose_pkcs12_file(GtkWindow* parent, std::string_view server,
                        std::function<void(std::optional<std::filesystem::path>)> done);
void ask_pkcs12_passphrase(GtkWindow* parent, std::string_view server, std::string_view file,
                           bool wrong_before, std::function<void(std::optional<std::string>)> done);

// --- settings.cpp
// The web context and web view settings: everything tuned for memory and quiet lives there.
// gtk_init_check, with the engine told once that the app draws without OpenGL.
bool open_display_without_gl();
GRef<WebKitWebContext> make_web_context(const std::string& identifier);
GRef<WebKitSettings> make_web_view_settings();

}  // namespace fw::gtk
