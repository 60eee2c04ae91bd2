/*
 * Builds a second web view that borrows the app view's context, network session and settings but
 * has its own content manager, and hands it out once its page has loaded; closing goes through the
 * window that holds it.
 */
#include "plain_view.h"

#include "environment.h"
#include "gtk_refs.h"
#include "javascript.h"

namespace bench {

WebKitWebView* open_plain_view(WebKitWebView* app_view, const std::string& base,
                               const char* handler_name, GCallback on_message,
                               std::initializer_list<const char*> worlds) {
  auto manager = fw::gio::adopt_gref(webkit_user_content_manager_new());
  // The handler name is the signal's detail, so `on_message` runs for that handler's messages
  // alone.
  const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  g_signal_connect(manager.get(), signal.c_str(), on_message, nullptr);
  for (const char* world : worlds)
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(),
                                                                           handler_name, world);
  // The view keeps its own reference to the manager, so the local one can go on return.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(app_view), "network-session",
      webkit_web_view_get_network_session(app_view), "user-content-manager", manager.get(),
      "settings", webkit_web_view_get_settings(app_view), nullptr));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_html(view, "<!doctype html><title>raw</title><p>raw</p>", base.c_str());
  const bool loaded = e2e::run_until([&] {
    // The script runs only once loading has stopped.
    return !webkit_web_view_is_loading(view) &&
           e2e::run_js(view, "document.readyState === 'complete'").to_boolean();
  });
  return loaded ? view : nullptr;
}

void close_plain_view(WebKitWebView* view) {
  if (!view) return;
  // Destroying the window takes the view with it: don't use the pointer afterwards.
  if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view))) gtk_window_destroy(GTK_WINDOW(root));
}

}  // namespace bench
