// Sign-in pop-ups: a window a page opened with window.open and the window's predicate let
// open. Its web view is related to the opener's (same session, same web process, the same
// document-start scripts), so window.opener and postMessage work both ways and the page's
// own window.close() closes it. It is small, stays above its opener and closes with it.
#include <algorithm>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

// What a page may ask for with window.open's features, within reason.
constexpr int kDefaultWidth = 500, kDefaultHeight = 640;
constexpr int kMinSide = 320, kMaxWidth = 1000, kMaxHeight = 900;

int clamp_side(int asked, int fallback, int largest) {
  return asked > 0 ? std::clamp(asked, kMinSide, largest) : fallback;
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (state.closed()) return;
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  gtk_window_set_default_size(state.window, clamp_side(asked.width, kDefaultWidth, kMaxWidth),
                              clamp_side(asked.height, kDefaultHeight, kMaxHeight));
  gtk_window_present(state.window);
}

// The page called window.close().
void on_close(WebKitWebView*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (!state.closed()) gtk_window_destroy(state.window);
}

}  // namespace

WebKitWebView* create_popup(const std::shared_ptr<WindowState>& opener, const url::Url& to) {
  if (opener->closed() || !opener->spec.window.popup) return nullptr;
  // One sign-in at a time: a new one takes the place of the last.
  close_popups(*opener);
  PopupSpec hooks = opener->spec.window.popup(to);

  auto state = std::make_shared<WindowState>();
  state->backend = opener->backend;
  state->page->is_popup = true;
  state->page->page_scripts = opener->page->page_scripts;
  state->page->host = state;
  state->page->timers = opener->page->timers;
  WindowSpec& ws = state->spec.window;
  ws.label = opener->spec.window.label;
  ws.title = opener->spec.window.title;
  ws.allow_navigation = std::move(hooks.allow_navigation);
  ws.hand_off = std::move(hooks.hand_off);
  ws.on_page_committed = std::move(hooks.on_page_committed);
  ws.home_origin = opener->spec.window.home_origin;
  ws.load_failure_pages = opener->spec.window.load_failure_pages;
  ws.client_certificate = opener->spec.window.client_certificate;
  state->spec.assets = opener->spec.assets;

  state->window = GTK_WINDOW(adw_window_new());
  gtk_window_set_title(state->window, ws.title.c_str());
  gtk_window_set_transient_for(state->window, opener->window);
  gtk_window_set_destroy_with_parent(state->window, TRUE);
  // Related to the opener's view: the same session, web process and document-start scripts.
  state->page->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener->view(), "user-content-manager",
                   webkit_web_view_get_user_content_manager(opener->view()), "settings",
                   webkit_web_view_get_settings(opener->view()), nullptr));
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // A header bar of its own, so the pop-up can be moved and closed like any dialog.
  gtk_box_append(GTK_BOX(column), adw_header_bar_new());
  gtk_box_append(GTK_BOX(column), build_content(*state));
  adw_window_set_content(ADW_WINDOW(state->window), column);
  // The page takes what the person types from the start: a sign-in page focuses its name
  // field, and the window would otherwise give the keyboard to the bar's Cancel button.
  gtk_window_set_focus(state->window, GTK_WIDGET(state->view()));
  let_escape_press_the_notice_button(*state);

  connect_window_signals(state);
  connect_shared(state->view(), "ready-to-show", G_CALLBACK(on_ready_to_show), state);
  connect_shared(state->view(), "close", G_CALLBACK(on_close), state);
  opener->popups.push_back(state);
  if (hooks.on_opened) hooks.on_opened(platform_window_of(state));
  return state->view();
}

void give_the_keyboard_to_the_page(WindowState& state) {
  // The pop-ups share their opener's pages' messages: the window the person is in is the one
  // whose page moved the focus.
  std::vector<WindowState*> windows{&state};
  for (const auto& weak : state.popups)
    if (auto popup = weak.lock()) windows.push_back(popup.get());
  for (WindowState* window : windows) {
    if (window->closed() || !gtk_window_is_active(window->window)) continue;
    // A page its toplevel does not show now must not take the keyboard from the one it does.
    if (!window->shown_in_toplevel()) continue;
    GtkWidget* view = GTK_WIDGET(window->view());
    if (gtk_window_get_focus(window->window) != view) gtk_widget_grab_focus(view);
  }
}

void close_popups(WindowState& state) {
  auto popups = std::exchange(state.popups, {});
  for (const auto& weak : popups)
    if (auto popup = weak.lock(); popup && !popup->closed()) gtk_window_destroy(popup->window);
}

}  // namespace fw::gtk4
