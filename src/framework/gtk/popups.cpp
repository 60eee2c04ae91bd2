// Sign-in pop-ups: a window a page opened with window.open and the window's predicate let
// open. Its web view is related to the opener's (same session, same web process, the same
// document-start scripts), so window.opener and postMessage work both ways and the page's
// own window.close() closes it. It is small, stays above its opener and closes with it.
#include <algorithm>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

// What a page may ask for with window.open's features, within reason.
constexpr int kDefaultWidth = 500, kDefaultHeight = 640;
constexpr int kMinSide = 320, kMaxWidth = 1000, kMaxHeight = 900;

int clamp_side(int asked, int fallback, int largest) {
  return asked > 0 ? std::clamp(asked, kMinSide, largest) : fallback;
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  if (core.closed()) return;
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  gtk_window_set_default_size(core.window, clamp_side(asked.width, kDefaultWidth, kMaxWidth),
                              clamp_side(asked.height, kDefaultHeight, kMaxHeight));
  gtk_window_present(core.window);
}

// The page called window.close().
void on_close(WebKitWebView*, gpointer data) {
  WindowCore& core = shared_data<WindowCore>(data);
  if (!core.closed()) gtk_widget_destroy(GTK_WIDGET(core.window));
}

}  // namespace

WebKitWebView* create_popup(const std::shared_ptr<WindowCore>& opener, const url::Url& to) {
  if (opener->closed() || !opener->spec.window.popup) return nullptr;
  // One sign-in at a time: a new one takes the place of the last.
  close_popups(*opener);
  PopupSpec hooks = opener->spec.window.popup(to);

  auto core = std::make_shared<WindowCore>();
  core->backend = opener->backend;
  core->page->is_popup = true;
  core->page->page_scripts = opener->page->page_scripts;
  core->page->host = core;
  core->page->timers = opener->page->timers;
  WindowSpec& ws = core->spec.window;
  ws.label = opener->spec.window.label;
  ws.title = opener->spec.window.title;
  ws.allow_navigation = std::move(hooks.allow_navigation);
  ws.hand_off = std::move(hooks.hand_off);
  ws.on_page_committed = std::move(hooks.on_page_committed);
  ws.home_origin = opener->spec.window.home_origin;
  ws.load_failure_pages = opener->spec.window.load_failure_pages;
  ws.client_certificate = opener->spec.window.client_certificate;
  core->spec.assets = opener->spec.assets;

  core->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(core->window, ws.title.c_str());
  gtk_window_set_transient_for(core->window, opener->window);
  gtk_window_set_destroy_with_parent(core->window, TRUE);
  gtk_window_set_type_hint(core->window, GDK_WINDOW_TYPE_HINT_DIALOG);
  core->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(core->window), core->box);
  core->page->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener->view()));
  gtk_box_pack_start(GTK_BOX(core->box), GTK_WIDGET(core->view()), TRUE, TRUE, 0);
  gtk_widget_show_all(core->box);
  // The page takes what the person types from the start: a sign-in page focuses its name
  // field, and the window would otherwise give the keyboard to the bar's Cancel button.
  gtk_widget_grab_focus(GTK_WIDGET(core->view()));

  connect_window_signals(core);
  send_keys_to_the_page_first(core);
  connect_shared(core->view(), "ready-to-show", G_CALLBACK(on_ready_to_show), core);
  connect_shared(core->view(), "close", G_CALLBACK(on_close), core);
  opener->popups.push_back(core);
  if (hooks.on_opened) hooks.on_opened(platform_window_of(core));
  return core->view();
}

void give_the_keyboard_to_the_page(WindowCore& core) {
  // The pop-ups share their opener's pages' messages: the window the person is in is the one
  // whose page moved the focus.
  std::vector<WindowCore*> windows{&core};
  for (const auto& weak : core.popups)
    if (auto popup = weak.lock()) windows.push_back(popup.get());
  for (WindowCore* window : windows) {
    if (window->closed() || !gtk_window_is_active(window->window)) continue;
    GtkWidget* view = GTK_WIDGET(window->view());
    if (gtk_window_get_focus(window->window) != view) gtk_widget_grab_focus(view);
  }
}

void close_popups(WindowCore& core) {
  auto popups = std::exchange(core.popups, {});
  for (const auto& weak : popups)
    if (auto popup = weak.lock(); popup && !popup->closed())
      gtk_widget_destroy(GTK_WIDGET(popup->window));
}

}  // namespace fw::gtk
