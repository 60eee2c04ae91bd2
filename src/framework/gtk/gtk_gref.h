// GLib ownership (framework/gio/gref.h) extended to the types of GTK and cairo that the
// backend and its tests hold (WebKit's come with webkit/webkit_api.h), and named in this
// namespace too.
#pragma once

#include <gtk/gtk.h>
#include "framework/gio/gref.h"
#include "framework/gio/signals.h"
#include "framework/webkit/webkit_api.h"

namespace fw::gio {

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
using gio::connect_shared;
using gio::GChars;
using gio::GRef;
using gio::GUnique;
using gio::GUniqueOut;
using gio::shared_data;

}  // namespace fw::gtk
