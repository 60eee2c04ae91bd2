// Key presses go to the page before the menu's shortcuts, as a web view's do on macOS: a web
// app's own Ctrl+Z, Ctrl+A or Ctrl+F must reach it. A GtkWindow would try its accelerators
// first; this handler turns that round.
//
// How WebKit answers: the web view takes every key press at once and sends it to the web
// process. When the page (and WebKit's own editing) leaves the key alone, WebKit dispatches
// the same event again and lets it through the web view this time, so it comes back here and
// finds no taker in the web view; only then does a menu shortcut get it. Quit and Close
// Window act before the page, as in browsers, so a page cannot keep the user in.
#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

bool matches(const Accelerator& accelerator, const GdkEventKey* event) {
  const auto held = event->state & gtk_accelerator_get_default_mod_mask();
  return gdk_keyval_to_lower(event->keyval) == accelerator.key &&
         held == static_cast<guint>(accelerator.modifiers);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  for (const Accelerator& always : core.always_first_shortcuts)
    if (matches(always, event) && gtk_window_activate_key(window, event)) return TRUE;
  // The focused widget and its parents: the web view takes the key for the page here, a
  // text field of the window (the find bar) types it.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (event->keyval == GDK_KEY_Escape && !(event->state & gtk_accelerator_get_default_mod_mask()) &&
      press_notice_button_for_escape(core))
    return TRUE;
  // Nobody took it (for the web view: the page left it alone). Menu shortcuts, then the
  // window's own key bindings, which is all GtkWindow would do. Returning FALSE would let the
  // default handler give the key to the web view once more, and the page would see it twice.
  if (gtk_window_activate_key(window, event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

}  // namespace

void send_keys_to_the_page_first(const std::shared_ptr<WindowCore>& core) {
  connect_shared(core->window, "key-press-event", G_CALLBACK(on_key_press), core);
}

}  // namespace fw::gtk
