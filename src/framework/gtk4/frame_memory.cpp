// Giving the memory of drawn frames back once the window stops drawing.
//
// On the cairo renderer WebKit hands GTK each frame of the page as a fresh image of the whole
// view (4 MiB for the default page) and frees the one before. Once such a block is freed,
// glibc's malloc raises its mmap threshold above it, so the next frames come from the heap,
// and their pages stay with the process after they are freed. Measured right after a launch,
// the heap held some 8 MiB of freed frames that the GTK 3 build never has, and kept them for
// as long as the app ran; hidden for its reminders, that is most of its life. malloc_trim
// gives the freed pages back. It runs once drawing has paused for a moment, never per frame:
// frames while the person scrolls or types reuse the heap's pages instead of faulting fresh
// ones in, and a paused window costs one trim.
#include "framework/gtk4/backend.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fw::gtk4 {
namespace {

#if defined(__GLIBC__)
// Longer than the gap between an animation's frames, shorter than a caret's blink.
constexpr gint64 kPause = G_USEC_PER_SEC / 4;

// One source for the whole process, moved later by every frame of every window; it has no
// timeout of its own, only the ready time the frames give it.
gboolean trim(GSource* source, GSourceFunc, gpointer) {
  malloc_trim(0);
  g_source_set_ready_time(source, -1);
  return G_SOURCE_CONTINUE;
}

GSource* trim_source() {
  static GSourceFuncs funcs = {nullptr, nullptr, trim, nullptr, nullptr, nullptr};
  static GSource* source = [] {
    GSource* s = g_source_new(&funcs, sizeof(GSource));
    g_source_set_name(s, "give back the memory of frames");
    g_source_attach(s, nullptr);
    return s;
  }();
  return source;
}

void on_after_paint(GdkFrameClock*, gpointer) {
  g_source_set_ready_time(trim_source(), g_get_monotonic_time() + kPause);
}

void on_realize(GtkWidget* window, gpointer) {
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window))
    g_signal_connect_object(clock, "after-paint", G_CALLBACK(on_after_paint), window,
                            GConnectFlags(0));
}
#endif

}  // namespace

void give_frame_memory_back_after_drawing(GtkWindow* window) {
#if defined(__GLIBC__)
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
#else
  (void)window;
#endif
}

}  // namespace fw::gtk4
