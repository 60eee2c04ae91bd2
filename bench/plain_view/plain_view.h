// The reference the bridge benchmarks measure against: a plain web view beside the app's, in
// the same web context and with the same settings, whose bare script message handler answers
// at once, without the bridge.
#pragma once

#include "framework/webkit/webkit_api.h"

#include <initializer_list>
#include <string>

namespace bench {

// Opens the plain view in a window of its own on a blank page at `base`, with the handler
// `handler_name` registered in each of `worlds` (nullptr: the page's own world) and answered
// by `on_message` (a "script-message-with-reply-received" handler). Null when the page does
// not load.
WebKitWebView* open_plain_view(WebKitWebView* app_view, const std::string& base,
                               const char* handler_name, GCallback on_message,
                               std::initializer_list<const char*> worlds);

// Closes the plain view's window, before the app quits: the app's run checks that nothing of
// it outlives it.
void close_plain_view(WebKitWebView* view);

}  // namespace bench
