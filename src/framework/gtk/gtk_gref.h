// GLib ownership (framework/gio/gref.h) extended to the reference-counted types of GTK,
// cairo and WebKit that the backend and its tests hold, and named in this namespace too.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/gio/gref.h"

namespace fw::gio {

TARNWICK_GREF_TRAITS(SoupMessageHeaders, soup_message_headers_ref, soup_message_headers_unref);
TARNWICK_GREF_TRAITS(WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref);
TARNWICK_GREF_TRAITS(WebKitUserStyleSheet, webkit_user_style_sheet_ref,
                     webkit_user_style_sheet_unref);
TARNWICK_GREF_TRAITS(WebKitScriptMessageReply, webkit_script_message_reply_ref,
                     webkit_script_message_reply_unref);
TARNWICK_GREF_TRAITS(cairo_surface_t, cairo_surface_reference, cairo_surface_destroy);

template <>
struct GFree<GdkKeymapKey> {  // an array of them
  void operator()(GdkKeymapKey* p) const { g_free(p); }
};
template <>
struct GFree<GdkEvent> {
  void operator()(GdkEvent* p) const { gdk_event_free(p); }
};

}  // namespace fw::gio

namespace fw::gtk {

using gio::adopt_gref;
using gio::GChars;
using gio::GRef;
using gio::GUnique;
using gio::GUniqueOut;

}  // namespace fw::gtk
