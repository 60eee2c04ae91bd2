// The web engine's API (WebKitGTK 6.0), as this folder, the toolkit code above it, the tests
// and the benchmarks include it: from here alone, with the ownership traits it needs.
#pragma once

#include <webkit/webkit.h>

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

using gio::adopt_gref;
using gio::connect_shared;
using gio::GChars;
using gio::GRef;
using gio::GUnique;
using gio::GUniqueOut;
using gio::shared_data;

}  // namespace fw::webkit
