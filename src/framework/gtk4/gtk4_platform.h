// The GTK 4 + WebKitGTK 6.0 + libadwaita backend, as far as code outside the portable layers
// may see it: the platform itself and, for the backend's end-to-end tests, the widgets behind
// a window. Only the backend and its tests include this.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string_view>

#include "framework/platform.h"
#include "framework/timers.h"
#include "framework/webkit/webkit_api.h"

namespace fw::gtk4 {

struct Gtk4PlatformOptions {
  // The timers windows run their own delayed work on; the event loop's when null.
  std::shared_ptr<Timers> timers;
  // Whether the app runs in a sandbox (Flatpak); unset: as the system says.
  std::optional<bool> sandboxed;
};
std::unique_ptr<Platform> make_gtk4_platform(Gtk4PlatformOptions options = {});

// The web view and top-level window of a window made by this backend; null for a window of
// another platform or once the window is closed.
WebKitWebView* web_view_of(const PlatformWindow& window);
GtkWindow* gtk_window_of(const PlatformWindow& window);

// A keyboard shortcut as GTK takes it.
struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  bool operator==(const Accelerator&) const = default;
};

// Reads texts such as "CmdOrCtrl+Shift+H", "CmdOrCtrl+[" or "F11" (CmdOrCtrl is Control
// here). Nothing for a text it cannot read, for keys that exist only on macOS, and for a
// printable key without Control, Alt or Super, which would take typing away from the page.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace fw::gtk4
