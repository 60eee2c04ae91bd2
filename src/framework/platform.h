// What a platform backend provides. The portable framework (app builder, command dispatch,
// permission checks, window-state store) is written against this; the GTK backend and the
// in-memory test double implement it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/assets.h"
#include "framework/client_certificates.h"
#include "framework/command.h"
#include "framework/menu.h"
#include "framework/services.h"
#include "framework/tls.h"
#include "framework/window.h"

namespace fw {

// The six remembered aspects of a window.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowGeometry&) const = default;
};

// A call arriving from a page, before any permission check.
struct PageCall {
  std::string command;
  Json args;
  std::string origin;  // captured in the calling document when the call was made
  // The document had a transient user activation (a click or key moments ago) when the call
  // was made; read where the page's scripts cannot forge it.
  bool user_gesture = false;
};

class PlatformWindow : public Window {
 public:
  virtual WindowGeometry geometry() const = 0;
  virtual void apply_geometry(const WindowGeometry& geometry) = 0;
};

struct PlatformWindowSpec {
  WindowSpec window;
  // Page-side scripts of the framework's services, in order; they run at document start in
  // the main frame after the bridge and before `window.document_start_script`.
  std::vector<std::string> service_scripts;
  const AssetTable* assets = nullptr;
  // The window's icon, by its name in the desktop's icon theme; empty for none.
  std::string icon_name;
  // Calls from the page's bridge; the backend answers through `deliver` on the main thread.
  std::function<void(PageCall call, Responder::Deliver deliver)> on_page_call;
  // Size, position or state changed (the store saves later), and the window is closing.
  std::function<void()> on_geometry_changed;
  std::function<void()> on_closing;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Creates the window hidden; the caller applies remembered geometry and shows it.
  virtual base::Result<std::shared_ptr<PlatformWindow>> create_window(PlatformWindowSpec spec) = 0;
  virtual void set_menu_bar(const MenuBar& bar, std::function<void(const MenuEvent&)> on_event) = 0;
  // Who the application is, for what the platform itself shows and names: the About box
  // (name and version), the window class and the folders the web views keep their data in
  // (the identifier). Called before the first window; a platform may ignore it.
  virtual void set_app_info(const std::string& /*product_name*/, const std::string& /*version*/,
                            const std::string& /*identifier*/) {}

  // Icons in `folder`, laid out as an icon theme is (hicolor/48x48/apps/<name>.png, ...), are
  // found by name too, after the installed ones: for a run from the build tree, whose icons
  // are not installed. Called after open(); a platform may ignore it.
  virtual void use_icons_from(const std::filesystem::path& /*folder*/) {}

  // Connects to what windows need (the display). Called once when the application is built;
  // an error, which says what is missing, ends start-up.
  virtual base::Status open() { return {}; }
  // Runs the event loop on the calling (main) thread; `on_ready` runs once inside it.
  // Returns when the application quits, with the process exit status.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit() = 0;
  // Runs `task` on the main thread; false when the event loop is gone. Any thread.
  virtual bool post_to_main(std::function<void()> task) = 0;
  // Runs `task` on the main thread once `delay` has passed, as a timer of the event loop;
  // false when the event loop is gone. Any thread. A task still waiting when the loop ends
  // is dropped.
  virtual bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  virtual std::unique_ptr<Notifier> make_notifier(const std::string& app_name) = 0;
  virtual std::unique_ptr<UrlOpener> make_url_opener() = 0;
  // The per-user configuration folder (not the application's own folder inside it).
  virtual std::optional<std::filesystem::path> user_config_dir() const = 0;
  // Certificate checks and trust for the web views; null where the platform has none.
  virtual Certificates* certificates() { return nullptr; }
  // Client certificates: reading them, their dialogs, their passphrases; null where the
  // platform has none.
  virtual ClientCertificates* client_certificates() { return nullptr; }
  // Starting at login; null where the platform has no way to.
  virtual LoginItem* login_item() { return nullptr; }
  // The tray item and the launcher's badge; null where the platform has none.
  virtual TrayItem* tray_item() { return nullptr; }
  virtual LauncherBadge* launcher_badge() { return nullptr; }
  // Moves what the unnamed web session keeps on disk (WindowSpec::session) into the session
  // `session`, before either is opened: sign-ins, storage and caches from before the app had
  // several. Moving again after a crash part-way finishes the move; a failure puts back what
  // it had moved, and nothing is ever overwritten. A platform whose sessions keep nothing of
  // their own on disk has nothing to move.
  virtual base::Status move_unnamed_session_into(const std::string& /*session*/) { return {}; }
  // The named web sessions that keep files on disk (but for those removed), by name.
  virtual std::vector<std::string> kept_sessions() const { return {}; }
  // Deletes for good what the named web session `session` keeps: sign-ins, storage, caches,
  // service workers, and its folders. Its data is cleared at once; its folders go as soon as
  // no window uses the session, else at the next start, before any session opens. `done`
  // runs once, later, on the main thread. A platform whose sessions keep nothing of their
  // own has nothing to delete.
  virtual void remove_session(const std::string& /*session*/,
                              std::function<void(base::Status)> done) {
    post_to_main([done = std::move(done)] { done({}); });
  }
  // Shows and raises the app's windows, as launching the app again does.
  virtual void activate() {}
  // This launch starts the app unseen (as at login): when the app runs already, the launch
  // leaves it as it is instead of asking it to show its window. Called before run().
  virtual void set_background_launch(bool /*background*/) {}
  // What this launch asks of the app beyond showing it (a server to show, say), in the app's
  // own words: handed to the running instance when there is one. Called before run().
  virtual void set_launch_request(const std::string& /*request*/) {}
  // Hears the request of each later launch that handed over to this instance, on the main
  // thread, once the app was brought forward (or left unseen, for a launch in the background).
  virtual void on_launch_request(std::function<void(const std::string&)> /*handler*/) {}
};

}  // namespace fw
