// Internals of the GTK 4 backend shared between its source files. Nothing outside
// src/framework/gtk4 includes this; tests reach the backend through gtk4_platform.h.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/gio/session_services.h"
#include "framework/gtk4/gtk4_platform.h"
#include "framework/platform.h"
#include "framework/timers.h"
#include "framework/webkit/web_engine.h"
#include "framework/webkit/webkit_api.h"

namespace fw::gtk4 {

using gio::adopt_gref;
using gio::connect_shared;
using gio::GChars;
using gio::GRef;
using gio::GUnique;
using gio::GUniqueOut;
using gio::shared_data;

struct PlatformState;

// Everything of one window, in one place: its widgets, its page, what it remembers of its
// size, and the one GCancellable that ends the window's asynchronous work (dialogs, the
// pop-ups it opened) when it goes. Shared by the Window object the core holds and by the
// signal connections of its widgets, so that either may outlive the other.
struct WindowState : webkit::PageHost {
  ~WindowState() override;

  // --- who owns it
  std::weak_ptr<PlatformState> backend;
  // Cancelled when the window is destroyed.
  GRef<GCancellable> cancellable = adopt_gref(g_cancellable_new());
  // The watch of WindowSpec::on_settled (page_settled.cpp).
  std::shared_ptr<void> settle_watch;

  // --- the web side: the view, its scripts, loads and navigations, and the window's spec,
  // held by the page (most of its handlers are the page's).
  std::shared_ptr<webkit::WebPage> page = std::make_shared<webkit::WebPage>();
  PlatformWindowSpec& spec = page->spec;

  // --- widgets; all null once the window is destroyed
  // The toplevel; for a page hosted in another window's toplevel (WindowSpec::host_window),
  // that one's.
  GtkWindow* window = nullptr;
  // The toplevel's pages (a GtkStack), one child per page it hosts, its own first; only in
  // the state of the window that owns the toplevel.
  GtkWidget* pages = nullptr;
  // This page's child of `pages`: its header bar over its content.
  GtkWidget* column = nullptr;
  GtkWidget* header_bar = nullptr;
  GtkWidget* window_title = nullptr;  // AdwWindowTitle: the page's title and the host
  // The title as a button that opens the menu's list to choose from (MenuItem::in_title), in
  // place of `window_title` while the menu has one; its own AdwWindowTitle says the same.
  GtkWidget* title_button = nullptr;
  GtkWidget* title_button_title = nullptr;
  GtkWidget* menu_button = nullptr;
  GtkWidget* notice_bar = nullptr;  // between the header bar and the page (notice_bar.cpp)
  GtkWidget* notice_label = nullptr;
  GtkWidget* notice_button = nullptr;
  GtkWidget* toasts = nullptr;    // AdwToastOverlay around the page
  GtkWidget* find_bar = nullptr;  // below the page, made when it is first opened
  GtkWidget* find_entry = nullptr;
  std::function<void()> notice_action;
  bool notice_takes_escape = false;
  // The window's two shortcut controllers (shortcuts.cpp): the menu's, which act only when
  // the page left the key alone, and Quit's and Close Window's, which act before the page.
  GtkShortcutController* page_first_shortcuts = nullptr;
  GtkShortcutController* always_first_shortcuts = nullptr;
  // The window's own actions (win.back, win.forward, the standard ones).
  GSimpleActionGroup* actions = nullptr;

  // Sign-in pop-ups this window's pages opened; they close with it. Empty for a pop-up.
  std::vector<std::weak_ptr<WindowState>> popups;
  // The window whose toplevel hosts this page; unset for a toplevel's own.
  std::weak_ptr<WindowState> host;
  bool hosted = false;
  // The core has been told the window is closing (on_closing), which it must hear once.
  bool closing_told = false;

  // --- geometry: the page's size outside the maximized and full-screen states, and the
  // states as the compositor last reported them. GTK 4 has no window position at all.
  int normal_width = 0;
  int normal_height = 0;
  // The position the window was last given, never used but kept for the store (a later
  // session on a backend that places windows goes back there).
  std::optional<int> kept_x;
  std::optional<int> kept_y;
  bool maximized = false;
  bool fullscreen = false;
  // What the window's default size holds around the page besides the notice and find bars:
  // the header bar, and the frame GTK draws for its own decorations (a border on a display
  // without compositing, the shadow with one). Learnt from the first allocation; until then
  // only the header bar's height is known.
  std::optional<int> frame_width;
  std::optional<int> frame_height;

  // Closing hides the window instead of destroying it (the app keeps running); it is hidden
  // that way (or started hidden) now, which is not a state worth remembering.
  bool hide_on_close = false;
  bool hidden_by_close = false;

  WindowState() = default;
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  bool closed() const { return window == nullptr; }
  WebKitWebView* view() const { return page->view; }
  // Where the page's actions and shortcuts live: its toplevel, or its column when hosted (so
  // that they act on it only while it is shown, where the keyboard is).
  GtkWidget* key_root() const { return hosted ? column : GTK_WIDGET(window); }
  // The toplevel shows this page now.
  bool shown_in_toplevel() const;
  // Tells the core once that the window is closing.
  void tell_closing();
  void show_for_the_person() override;
  // The window's default size around the page (frame and header bar, notice and find bars),
  // which sizes of the page leave out.
  int chrome_width() const;
  int chrome_height() const;
  void geometry_changed() const;
};

// What the platform object, the application object and the windows share. The session
// services (gio/) reach the application through it.
struct PlatformState : std::enable_shared_from_this<PlatformState>, gio::SessionApp {
  ~PlatformState() override;

  std::string app_identifier() const override { return identifier; }
  std::string app_display_name() const override { return product_name; }
  void bring_forward(const std::string& activation_token) override { activate(activation_token); }
  void choose_menu_item(const MenuItem& item) override;

  std::thread::id main_thread;
  bool gtk_ready = false;
  bool running = false;
  bool quit_requested = false;
  // Set while Quit closes the windows: then closing destroys even a window that hides.
  bool quitting = false;
  // The app is ending: the loop ends once no passphrase is on its way to the keyring, or
  // when `end_timeout` comes (PlatformState::quit).
  bool ending = false;
  guint end_timeout = 0;
  static constexpr guint kLongestWaitToEndSeconds = 8;

  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<std::string> icon_folders;

  GRef<WebKitWebContext> context;
  // The web sessions by name (WindowSpec::session), each made when first wanted.
  std::map<std::string, GRef<WebKitNetworkSession>> network_sessions;
  // Whether the folders of the sessions removed before were deleted, before the first opens.
  bool removed_sessions_deleted = false;
  bool spelling_loaded = false;
  std::vector<std::weak_ptr<WindowState>> windows;
  std::shared_ptr<Timers> timers;

  // The one application object (application.cpp). Made once the identifier is known, at the
  // first window or at run().
  GRef<AdwApplication> application;
  // This launch's activation token and whether it is one in the background, sent along when
  // it hands over to the running instance.
  std::string launch_activation_token;
  bool background_launch = false;
  // What this launch asks of the running instance, and what this instance does with the
  // request of a later launch (Platform::set_launch_request).
  std::string launch_request;
  std::function<void(const std::string&)> on_launch_request;

  std::optional<MenuBar> menu;
  std::function<void(const MenuEvent&)> on_menu_event;

  base::Status ensure_gtk();
  base::Status ensure_application();
  WebKitWebContext* web_context();
  // The web session `session`; null for a name that cannot be one.
  WebKitNetworkSession* network(const std::string& session);
  base::Status move_unnamed_session_into(const std::string& session);
  void remove_session(const std::string& session, std::function<void(base::Status)> done);
  // Whether a live page (a pop-up included) uses the web session `network`.
  bool in_use(const WebKitNetworkSession* network) const;
  webkit::PageOfView page_of_view() const;
  void window_destroyed(const WindowState* state);
  void quit();
  void activate(const std::string& activation_token = {});
  void close_all_and_quit();
  std::vector<std::shared_ptr<WindowState>> live_windows() const;
  std::shared_ptr<WindowState> window_of(const WebKitWebView* view) const;
  // The window a dialog of the application belongs to: the one the person worked in last.
  std::shared_ptr<WindowState> active_window() const;
};

// --- application.cpp
// The application object: an AdwApplication of our own type (tarnwick_application_*).
GRef<AdwApplication> make_application(const std::string& identifier,
                                      std::weak_ptr<PlatformState> backend);
// Another process of this app runs already (the registration found it on the bus).
bool another_instance_runs(AdwApplication* application);
// Runs the application's loop: it holds itself while no window is shown, and ends at quit.
int run_application(AdwApplication* application);
// Asks the process that runs to show its window, with this launch's activation token.
void hand_over_to_the_running_instance(AdwApplication* application);
// Lets the application object go once the loop has ended (or when it never ran).
void release_application(PlatformState& backend);

// --- window.cpp
base::Result<std::shared_ptr<PlatformWindow>> build_window(PlatformState& backend,
                                                           PlatformWindowSpec spec);
void connect_window_signals(const std::shared_ptr<WindowState>& state);
std::shared_ptr<PlatformWindow> platform_window_of(std::shared_ptr<WindowState> state);
// The page's widget stack under the header bar: notice bar, the page in its toast overlay,
// the find bar.
GtkWidget* build_content(WindowState& state);

// --- header_bar.cpp
// The header bar: Back and Forward, the page's title over the server's host, the primary
// menu built from `bar` (or none yet).
GtkWidget* build_header_bar(const std::shared_ptr<WindowState>& state);
void update_primary_menu(WindowState& state, const std::optional<MenuBar>& bar);
// The primary menu's model: the menus' own items in sections (the Go menu's first), then
// Keyboard Shortcuts and About, then Quit.
GRef<GMenu> primary_menu_model(const MenuBar& bar);

// --- shortcuts.cpp
// Installs the window's two shortcut controllers for `bar`, replacing the ones it had.
void install_shortcuts(WindowState& state, const std::optional<MenuBar>& bar);

// --- actions.cpp
// The action a menu item activates ("app.menu" with the id as target, "app.quit",
// "win.back", "win.close", ..., "app.check-<id>" for a check item); no name for none.
struct ItemAction {
  std::string name;
  std::string target;
};
ItemAction action_of(const MenuItem& item);
void add_application_actions(PlatformState& backend);
// The check items' stateful actions of `bar`, replacing those of the bar before.
void set_check_actions(PlatformState& backend, const MenuBar& bar);
void add_window_actions(const std::shared_ptr<WindowState>& state);
// Back and Forward are sensitive only where the page's history leads somewhere.
void update_history_actions(WindowState& state);
void show_about(const PlatformState& backend);

// --- shortcuts_window.cpp
void show_keyboard_shortcuts(const PlatformState& backend, GtkWindow* parent);

// --- popups.cpp
WebKitWebView* create_popup(const std::shared_ptr<WindowState>& opener, const url::Url& to);
void close_popups(WindowState& state);
// A page of `state` or of one of its pop-ups moved the focus to a field: the one of them the
// person is in gives its web view the keyboard.
void give_the_keyboard_to_the_page(WindowState& state);

// --- notice_bar.cpp
void show_notice_bar(WindowState& state, NoticeBar bar);
void hide_notice_bar(WindowState& state);
// Escape, when the page left it alone, presses the button of a bar that asks for it (a
// sign-in's Cancel): a bubble-phase shortcut on the window, as the menu's are.
void let_escape_press_the_notice_button(WindowState& state);

// --- find_bar.cpp
void open_find_bar(const std::shared_ptr<WindowState>& state);
void find_again(const std::shared_ptr<WindowState>& state, bool backwards);

// --- print.cpp
void print_page(WindowState& state);

// --- present.cpp
void take_launchers_activation_token(PlatformState& backend);
void present_with_token(GtkWindow* window, const std::string& activation_token);

// --- page_settled.cpp
// Calls WindowSpec::on_settled once the window settles after each load of its page.
void watch_page_settling(const std::shared_ptr<WindowState>& state);
void stop_watching_page_settling(WindowState& state);

// --- dialogs.cpp
// Window::ask, in a dialog over `parent`.
void ask_question(GtkWindow* parent, Question question, QuestionAnswer done);
std::shared_ptr<webkit::SaveDialogs> make_save_dialogs(std::weak_ptr<PlatformState> backend);
std::shared_ptr<webkit::CertificateDialogs> make_certificate_dialogs(
    std::weak_ptr<PlatformState> backend);

// --- display.cpp
// gtk_init_check with the renderer chosen for this machine (see there), and libadwaita's
// style manager following the desktop's colour scheme.
bool open_display();

}  // namespace fw::gtk4
