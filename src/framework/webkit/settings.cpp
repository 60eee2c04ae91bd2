// How the web views are tuned. The app shows one page of one server, so it wants little
// memory and a quiet terminal more than the speed a browser tunes for. Every such choice is
// in this file, so that the memory and start-up benchmarks have one place to adjust.
#include <string>

#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

// The web processes' sandbox passes the session bus in through a proxy, and WebKit ends the
// whole app when that proxy cannot start because the bus's address leads nowhere (one left
// behind by su, a session that is gone). With no bus to reach there is nothing to pass in;
// without the address WebKit starts no proxy, and the app runs as it does on its own.
void forget_unreachable_session_bus() {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  GUniqueOut<GError> error;
  auto bus = adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Cookies on disk, so that the server's login survives a restart.
void keep_cookies_in(WebKitCookieManager* cookies, const std::filesystem::path& data_dir) {
  const std::string file = (data_dir / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace

GRef<WebKitWebContext> make_web_context() {
  forget_unreachable_session_bus();
  // Cookies, storage and the cache are the network session's (make_network_session), and the
  // web processes always run in bubblewrap's sandbox.
  auto context = adopt_gref(webkit_web_context_new());

  // The disk cache (in the network session's cache folder, kept across launches) spares a real server's
  // large script bundle on every launch and navigation; the document viewer model would turn
  // it off. The document browser model keeps the memory caches small, and the back-forward
  // cache stays off in the view settings.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Spell checking is turned on with the first text field that takes the focus (spelling.cpp).
  return context;
}

GRef<WebKitNetworkSession> make_network_session(const std::string& identifier,
                                                const std::string& session) {
  // Each in folders of its own, which no other WebKit program and no other session shares:
  // two servers on one host never see each other's cookies, storage or caches.
  const SessionFolders folders = session_folders(identifier, session);
  auto network = adopt_gref(
      webkit_network_session_new(folders.data.c_str(), folders.cache.c_str()));
  keep_cookies_in(webkit_network_session_get_cookie_manager(network.get()), folders.data);
  return network;
}

namespace {

// Turns off one of WebKit's features by its identifier; an engine without it is left alone.
void turn_off_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

GRef<WebKitSettings> make_web_view_settings() {
  auto settings = adopt_gref(webkit_settings_new());
  WebKitSettings* s = settings.get();
  webkit_settings_set_enable_developer_extras(s, FALSE);
  // Page console output stays in the page.
  webkit_settings_set_enable_write_console_messages_to_stdout(s, FALSE);
  // Drawing on the CPU saves the GL compositor's memory; a to-do list needs no GPU.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_page_cache(s, FALSE);
  // Every window.open reaches the navigation predicate, which alone decides: a sign-in
  // pop-up, or the browser (under the hand-off gate for what no click started). Left to the
  // engine, one without a click would vanish before the predicate saw it.
  webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  // A window closed while the app runs on is hidden so that its page keeps running and its
  // reminders arrive. WebKit slows the timers of pages it thinks hidden: measured with the
  // window hidden, a page's one-second setInterval ran every two seconds (31 ticks in 60 s),
  // so a page that checks its reminders on an interval would show them late. Single
  // setTimeout reminders and server-sent events were on time either way.
  turn_off_feature(s, "HiddenPageDOMTimerThrottling");
  return settings;
}

}  // namespace fw::webkit
