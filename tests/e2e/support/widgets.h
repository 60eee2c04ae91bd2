// Finding the widgets of the app's windows, as the accessibility tree would show them to a
// person's screen reader: by type, by label, by walking a window's children.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// `root` and its descendants, depth first, for which `match` holds.
std::vector<GtkWidget*> find_widgets(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);
// The first of them, or null.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);

// The visible button (or a widget inside it) whose label reads `label`, under `root`.
GtkWidget* find_button(GtkWidget* root, const std::string& label);

// The windows the app has made, shown or not.
std::vector<GtkWindow*> app_windows();
// The first shown window of `type` (GTK_TYPE_WINDOW for any), or null.
GtkWindow* shown_window(GType type);
// The shown window named `name` (gtk_widget_set_name: how the app names its dialogs), or null.
GtkWindow* shown_window_named(const char* name);

// What the field `entry` (a GtkEditable) holds.
std::string editable_text(GtkWidget* entry);

}  // namespace e2e
