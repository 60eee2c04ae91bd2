// GLib ownership (framework/gio/gref.h) for the tests, with WebKit's types
// (webkit/webkit_api.h) and the GTK types the tests hold.
#pragma once

#include <gtk/gtk.h>

#include "framework/gio/gref.h"
#include "framework/gio/signals.h"
#include "framework/webkit/webkit_api.h"

namespace fw::gio {

template <>
struct GFree<GdkKeymapKey> {  // an array of them
  void operator()(GdkKeymapKey* p) const { g_free(p); }
};

}  // namespace fw::gio
