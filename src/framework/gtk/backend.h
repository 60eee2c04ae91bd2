// Internals of the GTK backend shared between its source files. Nothing outside
// src/framework/gtk includes this; tests reach the backend through gtk_platform.h.
#pragma once

#include <gtk/gtk.h>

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
#include "framework/webkit/web_engine.h"
#include "framework/webkit/webkit_api.h"

namespace fw::gtk {

struct Backend;

// The state of one window, shared by the Window object the core holds and by the signal
// connections of its widgets, so that either may outlive the other. Its web side (the web
// view, its scripts, loads and navigations) is the page's.
struct WindowCore : webkit::PageHost {
  std::weak_ptr<Backend> backend;
  std::shared_ptr<webkit::WebPage> page = std::make_shared<webkit::WebPage>();
  // The window's spec, held by the page (most of its handlers are the page's).
  PlatformWindowSpec& spec = page->spec;

  // Null once the window is destroyed.
  GtkWindow* window = nullptr;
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
  bool notice_takes_escape = false;
  // Sign-in pop-ups this window's pages opened; they close with it. Null for a pop-up.
  std::vector<std::weak_ptr<WindowCore>> popups;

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

  // Closing hides the window instead of destroying it (the app keeps running); it is
  // hidden that way (or started hidden) now, which is not a state worth remembering for the
  // next start.
  bool hide_on_close = false;
  bool hidden_by_close = false;

  WindowCore() = default;
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;

  bool closed() const { return window == nullptr; }
  WebKitWebView* view() const { return page->view; }
  // A load needs the person: shown again when closing hid it.
  void show_for_the_person() override;
  // Sizes in WindowSpec and in WindowGeometry are the web view's (the page's viewport);
  // the GTK window also holds the menu bar above it.
  int chrome_height() const;
  void update_size_hints();
  // Puts `uri` to the window's navigation predicate; an address that does not parse is
  // refused.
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
  // The app is ending: the loop ends once no passphrase is on its way to the keyring, or
  // when `end_timeout` comes (Backend::quit).
  bool ending = false;
  guint end_timeout = 0;
  static constexpr guint kLongestWaitToEndSeconds = 8;

  std::string product_name;
  std::string version;
  std::string identifier;
  // Folders of icons besides the installed theme's (Platform::use_icons_from), added to the
  // theme once the display is open.
  std::vector<std::string> icon_folders;

  GRef<WebKitWebContext> context;
  // The spell checker's dictionaries are loaded (webkit/spelling.cpp).
  bool spelling_loaded = false;
  std::vector<std::weak_ptr<WindowCore>> windows;
  // What windows do by themselves after a delay runs on these (tests bring their own).
  std::shared_ptr<Timers> timers;

  // The one application object (application.cpp): single instance, activation, the actions
  // and their shortcuts, the windows and the end of the loop. Made once the identifier is
  // known, at the first window or at run().
  GRef<GtkApplication> application;
  bool application_ran = false;
  // This launch's activation token, sent along when it hands over to the running instance;
  // the one the activation being handled now came with.
  std::string launch_activation_token;
  // This launch is one in the background; the activation being handled came from one.
  bool background_launch = false;
  bool received_background_launch = false;
  std::string received_activation_token;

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
  // The page of the open window showing `view`, for the web context's requests.
  webkit::PageOfView page_of_view() const;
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
base::Result<std::shared_ptr<PlatformWindow>> build_window(Backend& backend, PlatformWindowSpec spec);
// Connects the signals of a window's GtkWindow and web view, once both exist.
void connect_window_signals(const std::shared_ptr<WindowCore>& core);
// The Window object of a live window core.
std::shared_ptr<PlatformWindow> platform_window_of(std::shared_ptr<WindowCore> core);

// --- popups.cpp
// The web view of a new pop-up window related to `opener`'s view, for `to`, which the
// opener's predicate answered kOpenPopup; null when the window makes no pop-ups.
WebKitWebView* create_popup(const std::shared_ptr<WindowCore>& opener, const url::Url& to);
// Closes the pop-ups of `core`.
void close_popups(WindowCore& core);
// A page of `core` or of one of its pop-ups moved the focus to a field: the one of them the
// person is in gives its web view the keyboard.
void give_the_keyboard_to_the_page(WindowCore& core);

// --- notice_bar.cpp
void show_notice_bar(WindowCore& core, NoticeBar bar);
// Escape reached the window with nobody taking it: a bar whose button Escape presses has it
// pressed. False when there is no such bar.
bool press_notice_button_for_escape(WindowCore& core);
void hide_notice_bar(WindowCore& core);

// --- placement.cpp
// True on Wayland: there the compositor alone places windows and a client cannot learn
// where they are, so a window's position is neither set nor read.
bool compositor_places_windows(GtkWindow* window);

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

// --- present.cpp
// Keeps the launcher's activation token (Wayland's or X11's) for the activation a second
// launch sends, makes it the startup id GTK reads while it opens the display (call it before),
// and takes it out of the environment.
void take_launchers_activation_token(Backend& backend);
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

// --- dialogs.cpp
std::shared_ptr<webkit::SaveDialogs> make_save_dialogs(std::weak_ptr<Backend> backend);
std::shared_ptr<webkit::CertificateDialogs> make_certificate_dialogs(
    std::weak_ptr<Backend> backend);

// --- display.cpp
// gtk_init_check, with the engine told once that the app draws without OpenGL.
bool open_display_without_gl();

}  // namespace fw::gtk
