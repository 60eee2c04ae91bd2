// The notice bar: a lasting state (the sign-in detour's "Signing in at <host>", an error that
// stays) as a sentence and a button between the header bar and the page. It is a native
// widget, so nothing the page draws reaches it. Single events are toasts instead.
#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

void on_button(GtkButton*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  // The action may navigate or close the window: it runs on a copy.
  if (auto action = state.notice_action) action();
}

void build_notice_bar(const std::shared_ptr<WindowState>& state) {
  state->notice_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_name(state->notice_bar, "tarnwick-notice-bar");
  gtk_widget_add_css_class(state->notice_bar, "toolbar");
  state->notice_label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(state->notice_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(state->notice_label), 0);
  gtk_widget_set_hexpand(state->notice_label, TRUE);
  gtk_widget_set_margin_start(state->notice_label, 6);
  gtk_box_append(GTK_BOX(state->notice_bar), state->notice_label);
  state->notice_button = gtk_button_new_with_label("");
  connect_shared(state->notice_button, "clicked", G_CALLBACK(on_button), state);
  gtk_box_append(GTK_BOX(state->notice_bar), state->notice_button);
  // Above the page, in the page's column (build_content put the page there first).
  GtkWidget* column = gtk_widget_get_parent(state->toasts);
  gtk_box_insert_child_after(GTK_BOX(column), state->notice_bar, nullptr);
}

}  // namespace

void show_notice_bar(WindowState& state, NoticeBar bar) {
  if (state.closed()) return;
  if (!state.notice_bar) {
    auto backend = state.backend.lock();
    auto shared = backend ? backend->window_of(state.view()) : nullptr;
    if (!shared) return;
    build_notice_bar(shared);
  }
  gtk_label_set_text(GTK_LABEL(state.notice_label), bar.text.c_str());
  gtk_button_set_label(GTK_BUTTON(state.notice_button), bar.button_label.c_str());
  state.notice_action = std::move(bar.on_button);
  state.notice_takes_escape = bar.escape_presses_button;
  gtk_widget_set_visible(state.notice_bar, TRUE);
}

void let_escape_press_the_notice_button(WindowState& state) {
  auto* controller = GTK_SHORTCUT_CONTROLLER(gtk_shortcut_controller_new());
  gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(controller), "tarnwick-notice-escape");
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(controller), GTK_PHASE_BUBBLE);
  // The state outlives its window's controllers (the destroy handler of its window, or of a hosted
  // page's column, holds it).
  GtkShortcutAction* press = gtk_callback_action_new(
      [](GtkWidget*, GVariant*, gpointer data) -> gboolean {
        WindowState& state = *static_cast<WindowState*>(data);
        if (state.closed() || !state.notice_bar || !gtk_widget_get_visible(state.notice_bar) ||
            !state.notice_takes_escape)
          return FALSE;  // nobody's: the key goes on
        if (auto action = state.notice_action) action();
        return TRUE;
      },
      &state, nullptr);
  gtk_shortcut_controller_add_shortcut(
      controller,
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)), press));
  gtk_widget_add_controller(state.key_root(), GTK_EVENT_CONTROLLER(controller));
}

void hide_notice_bar(WindowState& state) {
  state.notice_action = nullptr;
  state.notice_takes_escape = false;
  if (!state.closed() && state.notice_bar) gtk_widget_set_visible(state.notice_bar, FALSE);
}

}  // namespace fw::gtk4
