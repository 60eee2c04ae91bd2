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
  // Watches `object` (null is ignored) until it is finalized; `what` names it in a failure.
  // A weak reference would not do: GTK's destroy disposes a widget, and weak references
  // hear of that even when someone still holds it.
  void watch(gpointer object, std::string what);

  // Fails the test for each watched object not yet finalized, after the main loop has had a
  // moment to finish them off; then watches nothing.
  void expect_all_gone();

 private:
  struct Watched {
    std::shared_ptr<bool> alive;
    std::string what;
  };
  std::vector<Watched> watched_;
};

}  // namespace e2e
