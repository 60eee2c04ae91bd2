// WindowSpec::on_settled: after a load of the top-level page ends, the window is watched until
// it has drawn nothing new for a moment, which is when a page that builds itself after its
// load (a web app asking for its data) is on screen. A page not on screen has nothing to
// draw and is settled at once; one that never stops drawing (an animation) is taken for
// settled a little later.
#include <memory>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

constexpr guint kQuietMs = 300;
constexpr guint kLongestWaitMs = 1500;

struct SettleWatch {
  std::weak_ptr<WindowState> window;
  GdkFrameClock* clock = nullptr;  // the toplevel's, while it paints
  gulong painted = 0;
  guint quiet = 0;
  guint longest = 0;
};

void stop(SettleWatch& watch) {
  // (A toplevel going away may take its clock's handlers with it.)
  if (watch.painted && watch.clock && g_signal_handler_is_connected(watch.clock, watch.painted))
    g_signal_handler_disconnect(watch.clock, watch.painted);
  if (watch.clock) g_object_unref(watch.clock);
  if (watch.quiet) g_source_remove(watch.quiet);
  if (watch.longest) g_source_remove(watch.longest);
  watch.clock = nullptr;
  watch.painted = watch.quiet = watch.longest = 0;
}

// The watch of each window; a new load starts it again.
std::shared_ptr<SettleWatch> watch_of(WindowState& state) {
  return std::static_pointer_cast<SettleWatch>(state.settle_watch);
}

void settled(const std::shared_ptr<SettleWatch>& watch) {
  auto window = watch->window.lock();
  stop(*watch);
  if (window && !window->closed() && window->spec.window.on_settled)
    window->spec.window.on_settled();
}

// The timer `timer` of the watch fired: it ends as it returns, and the watch with it.
template <guint SettleWatch::*timer>
gboolean on_timer(gpointer data) {
  auto watch = static_cast<std::weak_ptr<SettleWatch>*>(data)->lock();
  if (!watch) return G_SOURCE_REMOVE;
  (*watch).*timer = 0;
  settled(watch);
  return G_SOURCE_REMOVE;
}

void delete_weak(gpointer data) { delete static_cast<std::weak_ptr<SettleWatch>*>(data); }

guint start_timer(guint ms, GSourceFunc fired, const std::shared_ptr<SettleWatch>& watch) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, fired, new std::weak_ptr<SettleWatch>(watch),
                            delete_weak);
}

void on_after_paint(GdkFrameClock*, gpointer data) {
  auto watch = static_cast<std::weak_ptr<SettleWatch>*>(data)->lock();
  if (!watch) return;
  if (watch->quiet) g_source_remove(watch->quiet);
  watch->quiet = start_timer(kQuietMs, on_timer<&SettleWatch::quiet>, watch);
}

void on_load_finished(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  WindowState& state = shared_data<WindowState>(data);
  if (state.closed() || !state.spec.window.on_settled) return;
  auto watch = watch_of(state);
  if (!watch) return;
  stop(*watch);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view));
  if (!clock || !gtk_widget_get_mapped(GTK_WIDGET(view))) return settled(watch);
  watch->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  watch->painted = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(on_after_paint), new std::weak_ptr<SettleWatch>(watch),
      [](gpointer p, GClosure*) { delete_weak(p); }, GConnectFlags(0));
  watch->quiet = start_timer(kQuietMs, on_timer<&SettleWatch::quiet>, watch);
  watch->longest = start_timer(kLongestWaitMs, on_timer<&SettleWatch::longest>, watch);
}

}  // namespace

void watch_page_settling(const std::shared_ptr<WindowState>& state) {
  auto watch = std::make_shared<SettleWatch>();
  watch->window = state;
  state->settle_watch = watch;
  connect_shared(state->view(), "load-changed", G_CALLBACK(on_load_finished), state);
}

void stop_watching_page_settling(WindowState& state) {
  if (state.settle_watch) stop(*std::static_pointer_cast<SettleWatch>(state.settle_watch));
}

}  // namespace fw::gtk4
