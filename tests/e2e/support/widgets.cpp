/*
 * Searches GTK widget trees and the list of toplevel windows for what a test wants to act on. The
 * tree searches share one walk in find_widgets(), and the window searches filter app_windows().
 * The pointers returned carry no reference, so they hold only while the widget lives.
 */
#include "widgets.h"

#include "gtk_refs.h"

namespace e2e {

std::vector<GtkWidget*> find_widgets(GtkWidget* root,
                                     const std::function<bool(GtkWidget*)>& match) {
  std::vector<GtkWidget*> found;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    // A parent is added before its children; a null root gives an empty list.
    if (match(widget)) found.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
      walk(child);
  };
  if (root) walk(root);
  return found;
}

GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  // The whole tree is walked even when the first widget matches.
  auto found = find_widgets(root, match);
  return found.empty() ? nullptr : found.front();
}

GtkWidget* find_button(GtkWidget* root, const std::string& label) {
  return find_widget(root, [&](GtkWidget* widget) {
    // gtk_widget_is_visible also checks the ancestors, so a button in a hidden container is passed
    // over.
    if (!GTK_IS_BUTTON(widget) || !gtk_widget_is_visible(widget)) return false;
    if (const char* text = gtk_button_get_label(GTK_BUTTON(widget)); text && label == text)
      return true;
    // A button whose label is a widget of its own (AdwButtonContent, a GtkLabel).
    return find_widget(widget, [&](GtkWidget* inner) {
             return GTK_IS_LABEL(inner) && label == gtk_label_get_text(GTK_LABEL(inner));
           }) != nullptr;
  });
}

std::vector<GtkWindow*> app_windows() {
  std::vector<GtkWindow*> out;
  fw::gio::GUnique<GList> list(gtk_window_list_toplevels());
  for (GList* l = list.get(); l; l = l->next) out.push_back(GTK_WINDOW(l->data));
  return out;
}

GtkWindow* shown_window(GType type) {
  for (GtkWindow* window : app_windows())
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_visible(GTK_WIDGET(window)))
      return window;
  return nullptr;
}

GtkWindow* shown_window_named(const char* name) {
  // A window without a name of its own reports its type's name here.
  for (GtkWindow* window : app_windows())
    if (gtk_widget_get_visible(GTK_WIDGET(window)) &&
        g_strcmp0(gtk_widget_get_name(GTK_WIDGET(window)), name) == 0)
      return window;
  return nullptr;
}

std::string editable_text(GtkWidget* entry) {
  // A widget that is not editable gives the same empty string as an empty field.
  const char* text = GTK_IS_EDITABLE(entry) ? gtk_editable_get_text(GTK_EDITABLE(entry)) : nullptr;
  return text ? text : "";
}

}  // namespace e2e
