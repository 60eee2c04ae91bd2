// The web engine's API, as this folder and the toolkit code above it include it: from here
// alone. The GTK 3 build uses WebKitGTK's API 4.1 (<webkit2/webkit2.h>), the GTK 4 build
// WebKitGTK 6.0 (<webkit/webkit.h>); the include path the build's toolkit option gives holds
// one of them, and TARNWICK_WEBKIT_6 says which for the few places where the two differ.
#pragma once

#if __has_include(<webkit/webkit.h>)
#include <webkit/webkit.h>
#define TARNWICK_WEBKIT_6 1
#else
#include <webkit2/webkit2.h>
#define TARNWICK_WEBKIT_6 0
#endif

#include "framework/gio/gref.h"
#include "framework/gio/signals.h"

namespace fw::gio {

TARNWICK_GREF_TRAITS(SoupMessageHeaders, soup_message_headers_ref, soup_message_headers_unref);
TARNWICK_GREF_TRAITS(WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref);
TARNWICK_GREF_TRAITS(WebKitUserStyleSheet, webkit_user_style_sheet_ref,
                     webkit_user_style_sheet_unref);
TARNWICK_GREF_TRAITS(WebKitScriptMessageReply, webkit_script_message_reply_ref,
                     webkit_script_message_reply_unref);

}  // namespace fw::gio

namespace fw::webkit {

// What holds the network side of the web views (cookies, TLS exceptions, downloads): the web
// context in API 4.1, a network session of its own in 6.0.
#if TARNWICK_WEBKIT_6
using NetworkSide = WebKitNetworkSession;
#else
using NetworkSide = WebKitWebContext;
#endif

using gio::adopt_gref;
using gio::connect_shared;
using gio::GChars;
using gio::GRef;
using gio::GUnique;
using gio::GUniqueOut;
using gio::shared_data;

}  // namespace fw::webkit
