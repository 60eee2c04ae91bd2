// The framework's own services: notifications, the URL opener, the window-state store and
// the read-only application and window queries. Each has a native side, a page-side script
// where the page needs one, and page commands that the permission table may grant.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/hand_off.h"
#include "framework/notification_budget.h"

namespace fw {

// Application and window queries ("plugin:app|name", "plugin:window|label", "plugin:window|url",
// ...).
class CorePlugin : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(const AppHandle& app, std::string_view command, const Invocation& call,
              const Responder& reply) override;
};

class WindowQueriesPlugin : public Plugin {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(const AppHandle& app, std::string_view command, const Invocation& call,
              const Responder& reply) override;
};

// System notifications. Pages get their `Notification` from the app's own page script,
// which sends it to the app's command of its choice.
class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  void init(const AppHandle& app, Platform& platform) override;
  bool handle(const AppHandle& app, std::string_view command, const Invocation& call,
              const Responder& reply) override;
  Notifier* notifier() const { return notifier_.get(); }
  // Shows one notification for the page of the window `window_label`, within that window's
  // budget; title and body pass unchanged, and a click on it shows that page. Never waits for the
  // service: `done` gets the outcome later, or at once when the budget is spent.
  void notify(std::string_view window_label, std::string_view title, std::string_view body,
              Notifier::Done done);

 private:
  std::unique_ptr<Notifier> notifier_;
  NotificationBudgets budgets_;
  std::weak_ptr<AppCore> app_;
};

// Opens addresses with the default application; its page-side click listener sends
// new-window and modified clicks on links of the schemes that go outside there.
class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::string page_script() const override;
  void init(const AppHandle& app, Platform& platform) override;
  bool handle(const AppHandle& app, std::string_view command, const Invocation& call,
              const Responder& reply) override;
  UrlOpener* opener() const { return opener_.get(); }

  // The addresses the page-side "open_url" command may open.
  static bool in_scope(std::string_view url);

  // Opens a web or mail address (in its normalized form, mail attachments removed) when the
  // gate admits it. Main thread.
  base::Status open_outside(std::string_view address, bool user_gesture);

 private:
  std::unique_ptr<UrlOpener> opener_;
  HandOffGate gate_;
};

// Remembers size, position, maximized, visible, decorated and full-screen state per window
// in ".window-state.json" in the application's folder.
class WindowStatePlugin : public Plugin {
 public:
  static constexpr const char* kFileName = ".window-state.json";

  std::string_view name() const override { return "window-state"; }
  void init(const AppHandle& app, Platform& platform) override;
  bool handle(const AppHandle& app, std::string_view command, const Invocation& call,
              const Responder& reply) override;
  std::optional<WindowGeometry> saved_geometry(const AppHandle& app,
                                               const std::string& label) override;
  void window_changed(const AppHandle& app, PlatformWindow& window) override;
  void window_closing(const AppHandle& app, PlatformWindow& window) override;

  // The file's contents: one object per window label. Unknown or damaged entries are skipped.
  static std::map<std::string, WindowGeometry> parse(std::string_view text);
  static std::string serialize(const std::map<std::string, WindowGeometry>& windows);

  // How long after a change the file is written; the changes in between share the write.
  static constexpr std::chrono::milliseconds kSaveDelay{300};

 private:
  // What a write needs, shared with the write that a timer starts, which may come after
  // the plugin is gone.
  struct Store {
    std::optional<std::filesystem::path> file;
    std::mutex mutex;
    std::map<std::string, WindowGeometry> windows;
    bool save_pending = false;
    // Writes one at a time, so that an older snapshot never lands after a newer one.
    std::mutex write_mutex;

    void remember(const PlatformWindow& window);
    void save();
  };
  static Task<void> save_in_background(Executor& executor, std::shared_ptr<Store> store);

  std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace fw
