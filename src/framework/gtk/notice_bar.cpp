// The notice bar: a sentence and a button in a strip of the window's own, between the menu
// bar and the web view. It is a native widget, so nothing the page draws reaches it.
#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

void on_button(GtkButton*, gpointer data) {
  WindowCore& core = *static_cast<WindowCore*>(data);
  // The action may navigate or close the window: it runs on a copy.
  if (auto action = core.notice_action) action();
}

void build_notice_bar(WindowCore& core) {
  core.notice_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_name(core.notice_bar, "tarnwick-notice-bar");
  gtk_style_context_add_class(gtk_widget_get_style_context(core.notice_bar), "info");
  g_object_set(core.notice_bar, "margin-start", 12, "margin-end", 6, "margin-top", 4,
               "margin-bottom", 4, nullptr);
  core.notice_label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(core.notice_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(core.notice_label), 0);
  gtk_box_pack_start(GTK_BOX(core.notice_bar), core.notice_label, TRUE, TRUE, 0);
  core.notice_button = gtk_button_new_with_label("");
  // The bar lives no longer than its window, and the core outlives both.
  g_signal_connect(core.notice_button, "clicked", G_CALLBACK(on_button), &core);
  gtk_box_pack_end(GTK_BOX(core.notice_bar), core.notice_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(core.box), core.notice_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(core.box), core.notice_bar, core.menu_bar ? 1 : 0);
}

}  // namespace

void show_notice_bar(WindowCore& core, NoticeBar bar) {
  if (core.closed()) return;
  if (!core.notice_bar) build_notice_bar(core);
  gtk_label_set_text(GTK_LABEL(core.notice_label), bar.text.c_str());
  gtk_button_set_label(GTK_BUTTON(core.notice_button), bar.button_label.c_str());
  core.notice_action = std::move(bar.on_button);
  core.notice_takes_escape = bar.escape_presses_button;
  gtk_widget_show_all(core.notice_bar);
}

bool press_notice_button_for_escape(WindowCore& core) {
  if (core.closed() || !core.notice_bar || !gtk_widget_get_visible(core.notice_bar) ||
      !core.notice_takes_escape)
    return false;
  if (auto action = core.notice_action) action();
  return true;
}

void hide_notice_bar(WindowCore& core) {
  core.notice_action = nullptr;
  core.notice_takes_escape = false;
  if (!core.closed() && core.notice_bar) gtk_widget_hide(core.notice_bar);
}

}  // namespace fw::gtk
