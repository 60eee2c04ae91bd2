// The find bar below the page: a search field whose text WebKit's find controller looks for
// as it is typed, highlighting every match and selecting the current one. Enter and Ctrl+G
// go to the next match, Shift+Enter and Ctrl+Shift+G to the previous one, Escape closes it.
#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

// The bar is built on first use and afterwards just hidden and shown, so its field keeps the last
// text. A text change runs search(), which starts or ends WebKit's search; buttons and keys step
// through the matches, and the controller's signals come back to colour the field. The state sits
// in WindowCore: a null find_bar means not built yet, and the bar's visibility tells whether it is
// open.
constexpr auto kFindOptions =
    WebKitFindOptions(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

WebKitFindController* finder(const WindowCore& core) {
  return webkit_web_view_get_find_controller(core.view());
}

// An empty field ends the search, which clears the highlights. The "error" class is removed by
// hand there, since no search runs whose result could remove it.
void search(WindowCore& core) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(core.find_entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder(core));
    gtk_style_context_remove_class(gtk_widget_get_style_context(core.find_entry), "error");
    return;
  }
  // G_MAXUINT puts no practical limit on the matches. The wrap-around option makes a step past the
  // last match continue at the first.
  webkit_find_controller_search(finder(core), text, kFindOptions, G_MAXUINT);
}

// Focus goes back to the page because the field that held it is now hidden. The widgets and the
// text stay for the next opening.
void close_find_bar(WindowCore& core) {
  webkit_find_controller_search_finish(finder(core));
  gtk_widget_hide(core.find_bar);
  gtk_widget_grab_focus(GTK_WIDGET(core.view()));
}

// GtkSearchEntry holds "search-changed" back for a moment after a key, so "cat" typed quickly
// starts one search, not three.
void on_search_changed(GtkSearchEntry*, gpointer data) { search(shared_data<WindowCore>(data)); }
void on_next(GtkWidget*, gpointer data) {
  webkit_find_controller_search_next(finder(shared_data<WindowCore>(data)));
}
void on_previous(GtkWidget*, gpointer data) {
  webkit_find_controller_search_previous(finder(shared_data<WindowCore>(data)));
}
void on_stop(GtkWidget*, gpointer data) { close_find_bar(shared_data<WindowCore>(data)); }

// Runs before the entry's own key handling. Returning TRUE for Shift+Enter stops the entry from
// also emitting "activate", which would step forward again; plain Enter returns FALSE and reaches
// on_next that way.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (!enter || !(event->state & GDK_SHIFT_MASK)) return FALSE;
  on_previous(nullptr, data);
  return TRUE;
}

// A field that turns red while nothing matches, as search fields do.
void on_found(WebKitFindController*, guint, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  // The controller's signals are not tied to the field's lifetime, so the entry is touched only
  // while the window is open.
  if (!core.closed())
    gtk_style_context_remove_class(gtk_widget_get_style_context(core.find_entry), "error");
}
void on_not_found(WebKitFindController*, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  if (!core.closed())
    gtk_style_context_add_class(gtk_widget_get_style_context(core.find_entry), "error");
}

// Must run once per window: a second run would connect the controller's signals again and add
// another bar. It needs core->box and the web view to exist already. The containers own the
// widgets; WindowCore keeps plain pointers.
void build_find_bar(const std::shared_ptr<WindowCore>& core) {
  core->find_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  g_object_set(core->find_bar, "margin", 4, nullptr);
  core->find_entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(core->find_entry), 30);
  gtk_entry_set_placeholder_text(GTK_ENTRY(core->find_entry), "Find in page");
  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(previous, "Find Previous");
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(next, "Find Next");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_box_pack_start(GTK_BOX(core->find_bar), core->find_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(core->find_bar), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(core->find_bar), next, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(core->find_bar), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(core->box), core->find_bar, FALSE, FALSE, 0);

  connect_shared(core->find_entry, "search-changed", G_CALLBACK(on_search_changed), core);
  connect_shared(core->find_entry, "activate", G_CALLBACK(on_next), core);
  // "next-match", "previous-match" and "stop-search" are the search entry's own key bindings for
  // Ctrl+G, Ctrl+Shift+G and Escape, so these connections serve the keys while the field has
  // focus.
  connect_shared(core->find_entry, "next-match", G_CALLBACK(on_next), core);
  connect_shared(core->find_entry, "previous-match", G_CALLBACK(on_previous), core);
  connect_shared(core->find_entry, "stop-search", G_CALLBACK(on_stop), core);
  connect_shared(core->find_entry, "key-press-event", G_CALLBACK(on_entry_key), core);
  connect_shared(previous, "clicked", G_CALLBACK(on_previous), core);
  connect_shared(next, "clicked", G_CALLBACK(on_next), core);
  connect_shared(close, "clicked", G_CALLBACK(on_stop), core);
  connect_shared(finder(*core), "found-text", G_CALLBACK(on_found), core);
  connect_shared(finder(*core), "failed-to-find-text", G_CALLBACK(on_not_found), core);
}

}  // namespace

void open_find_bar(const std::shared_ptr<WindowCore>& core) {
  if (!core->find_bar) build_find_bar(core);
  // Read before the bar is shown, or it would always be true. An open bar keeps its running search
  // and current match; a closed one had its search finished and needs a new one.
  const bool was_open = gtk_widget_get_visible(core->find_bar);
  gtk_widget_show_all(core->find_bar);
  gtk_widget_grab_focus(core->find_entry);  // selects what it holds, to type over
  if (!was_open) search(*core);             // the matches of last time, highlighted again
}

void find_again(const std::shared_ptr<WindowCore>& core, bool backwards) {
  // The order matters: the entry exists only once the bar does. Without a visible bar and some
  // text there is no search to step through, so a hidden bar still holding "cat" is opened and
  // searches for "cat" again instead of moving on.
  if (!core->find_bar || !gtk_widget_get_visible(core->find_bar) ||
      !*gtk_entry_get_text(GTK_ENTRY(core->find_entry)))
    return open_find_bar(core);
  if (backwards)
    webkit_find_controller_search_previous(finder(*core));
  else
    webkit_find_controller_search_next(finder(*core));
}

}  // namespace fw::gtk
