// Windows and web views that must be gone when the test's platform is: one that outlives it
// leaks, and its web process with it. WebKit's own API tests check the same.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <vector>

namespace e2e {

class LeakCheck {
 public:
  LeakCheck() = default;
  LeakCheck(const LeakCheck&) = delete;
  LeakCheck& operator=(const LeakCheck&) = delete;

  // Watches `object` (null is ignored) until it is finalized; `what` names it in a failure.
  // Watching it again only renames it. A weak reference would not do: GTK's destroy
  // disposes a widget, and weak references hear of that even when someone still holds it.
  void watch(gpointer object, std::string what);
  // Whether `object` is watched (and not yet finalized).
  bool watching(gpointer object) const;

  // Fails the test for each watched object not yet finalized, after the main loop has had a
  // moment to finish them off; then watches nothing.
  void expect_all_gone();

 private:
  std::string key() const;

  struct Watched {
    std::shared_ptr<bool> alive;
    std::string what;
    gpointer object;  // to describe it while it is alive
  };
  std::vector<Watched> watched_;
};

// While it exists, has `check` watch every GtkWindow made and every web view that starts to
// load a page: also those the backend makes of itself (sign-in pop-ups, dialogs), which no
// test asks for by name.
class WatchEveryWindow {
 public:
  explicit WatchEveryWindow(LeakCheck& check);
  ~WatchEveryWindow();
  WatchEveryWindow(const WatchEveryWindow&) = delete;
  WatchEveryWindow& operator=(const WatchEveryWindow&) = delete;

 private:
  LeakCheck& check_;
  GObject* toplevels_ = nullptr;
  gulong added_ = 0;
  guint load_signal_ = 0;
  gulong load_hook_ = 0;
};

}  // namespace e2e
