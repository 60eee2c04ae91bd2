// The find bar below the page: a search field whose text WebKit's find controller looks for
// as it is typed, highlighting every match and selecting the current one. Enter and Ctrl+G
// go to the next match, Shift+Enter and Ctrl+Shift+G to the previous one, Escape closes it.
#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

constexpr auto kFindOptions =
    WebKitFindOptions(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

WebKitFindController* finder(const WindowState& state) {
  return webkit_web_view_get_find_controller(state.view());
}

void search(WindowState& state) {
  const char* text = gtk_editable_get_text(GTK_EDITABLE(state.find_entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder(state));
    gtk_widget_remove_css_class(state.find_entry, "error");
    return;
  }
  webkit_find_controller_search(finder(state), text, kFindOptions, G_MAXUINT);
}

void close_find_bar(WindowState& state) {
  webkit_find_controller_search_finish(finder(state));
  gtk_widget_set_visible(state.find_bar, FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(state.view()));
}

void on_search_changed(GtkSearchEntry*, gpointer data) { search(shared_data<WindowState>(data)); }
void on_next(GtkWidget*, gpointer data) {
  webkit_find_controller_search_next(finder(shared_data<WindowState>(data)));
}
void on_previous(GtkWidget*, gpointer data) {
  webkit_find_controller_search_previous(finder(shared_data<WindowState>(data)));
}
void on_stop(GtkWidget*, gpointer data) { close_find_bar(shared_data<WindowState>(data)); }

// Shift+Enter goes back; the search entry's own Enter goes on (its "activate").
gboolean on_entry_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType modifiers,
                      gpointer data) {
  const bool enter = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter;
  if (!enter || !(modifiers & GDK_SHIFT_MASK)) return FALSE;
  on_previous(nullptr, data);
  return TRUE;
}

// A field that turns red while nothing matches, as search fields do.
void on_found(WebKitFindController*, guint, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (!state.closed()) gtk_widget_remove_css_class(state.find_entry, "error");
}
void on_not_found(WebKitFindController*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (!state.closed()) gtk_widget_add_css_class(state.find_entry, "error");
}

void build_find_bar(const std::shared_ptr<WindowState>& state) {
  state->find_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(state->find_bar, "toolbar");
  state->find_entry = gtk_search_entry_new();
  gtk_editable_set_width_chars(GTK_EDITABLE(state->find_entry), 30);
  g_object_set(state->find_entry, "placeholder-text", "Find in page", nullptr);
  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic");
  gtk_widget_set_tooltip_text(previous, "Find Previous");
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic");
  gtk_widget_set_tooltip_text(next, "Find Next");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_widget_add_css_class(close, "flat");
  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(spacer, TRUE);
  for (GtkWidget* child : {state->find_entry, previous, next, spacer, close})
    gtk_box_append(GTK_BOX(state->find_bar), child);
  // Below the page, in the page's column.
  gtk_box_append(GTK_BOX(gtk_widget_get_parent(state->toasts)), state->find_bar);
  // Before the entry's own handling of Enter.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gtk_widget_add_controller(state->find_entry, keys);
  connect_shared(keys, "key-pressed", G_CALLBACK(on_entry_key), state);

  connect_shared(state->find_entry, "search-changed", G_CALLBACK(on_search_changed), state);
  connect_shared(state->find_entry, "activate", G_CALLBACK(on_next), state);
  connect_shared(state->find_entry, "next-match", G_CALLBACK(on_next), state);
  connect_shared(state->find_entry, "previous-match", G_CALLBACK(on_previous), state);
  connect_shared(state->find_entry, "stop-search", G_CALLBACK(on_stop), state);
  connect_shared(previous, "clicked", G_CALLBACK(on_previous), state);
  connect_shared(next, "clicked", G_CALLBACK(on_next), state);
  connect_shared(close, "clicked", G_CALLBACK(on_stop), state);
  connect_shared(finder(*state), "found-text", G_CALLBACK(on_found), state);
  connect_shared(finder(*state), "failed-to-find-text", G_CALLBACK(on_not_found), state);
}

}  // namespace

void open_find_bar(const std::shared_ptr<WindowState>& state) {
  if (!state->find_bar) build_find_bar(state);
  const bool was_open = gtk_widget_get_visible(state->find_bar);
  gtk_widget_set_visible(state->find_bar, TRUE);
  gtk_widget_grab_focus(state->find_entry);  // selects what it holds, to type over
  if (!was_open) search(*state);             // the matches of last time, highlighted again
}

void find_again(const std::shared_ptr<WindowState>& state, bool backwards) {
  if (!state->find_bar || !gtk_widget_get_visible(state->find_bar) ||
      !*gtk_editable_get_text(GTK_EDITABLE(state->find_entry)))
    return open_find_bar(state);
  if (backwards)
    webkit_find_controller_search_previous(finder(*state));
  else
    webkit_find_controller_search_next(finder(*state));
}

}  // namespace fw::gtk4
