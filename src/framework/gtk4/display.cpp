// Opening the display: GTK's start-up with the renderer chosen for this machine, and
// libadwaita's style manager, which follows the desktop's colour scheme (the Settings
// portal's org.freedesktop.appearance color-scheme) at start and while the app runs; WebKit
// gives the page's prefers-color-scheme the same answer.
#include <EGL/egl.h>
#include <optional>

#include <optional>
#include <string>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

// Sets an environment variable for the start-up alone, unless the person set it (their value
// wins): the programs the app starts later (the browser it opens links in) get the person's
// environment.
class StartUpVariable {
 public:
  StartUpVariable(const char* name, const char* value) : name_(name), set_(!g_getenv(name)) {
    if (set_) g_setenv(name, value, FALSE);
  }
  ~StartUpVariable() {
    if (set_) g_unsetenv(name_);
  }
  StartUpVariable(const StartUpVariable&) = delete;
  StartUpVariable& operator=(const StartUpVariable&) = delete;

 private:
  const char* name_;
  bool set_;
};

// Whether the only GL here is Mesa's software one (llvmpipe): no GPU render node, or the
// person asked for software rendering. Read without loading any GL driver, which is the cost
// being avoided.
bool gl_is_software() {
  const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && g_strcmp0(forced, "0") != 0) return true;
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  if (!dri) return true;
  bool render_node = false;
  while (const char* name = g_dir_read_name(dri))
    if (g_str_has_prefix(name, "renderD")) render_node = true;
  g_dir_close(dri);
  return !render_node;
}

// GTK reads GSK_RENDERER once, when it makes the first renderer; one made here for a surface
// that is never shown settles the choice while the variable is set, and the variable can go
// before any program is started.
void settle_the_renderer() {
  GdkSurface* surface = gdk_surface_new_toplevel(gdk_display_get_default());
  GskRenderer* renderer = gsk_renderer_new_for_surface(surface);
  if (renderer) {
    gsk_renderer_unrealize(renderer);
    g_object_unref(renderer);
  }
  gdk_surface_destroy(surface);
}

// WebKit opens an EGL display in the app's own process when it starts the first web process,
// only to tell that process about the GPU, and so loads the system's GL driver here for
// nothing (with Mesa some 20 MB of PSS, most of it LLVM's). The EGL library (libglvnd) reads
// its list of drivers once per process, at the first EGL call: made here with an empty list,
// it leaves this process without one, and WebKit goes on without a display. The web
// processes start later, with the variable gone, and open theirs as usual.
void keep_the_gl_driver_out_of_this_process() {
  StartUpVariable no_drivers("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
}

}  // namespace

bool open_display() {
  // GTK 4 draws its widgets through its GL renderer. On a software GL (llvmpipe, as on these
  // machines without a GPU) that costs memory for nothing the app shows: measured with the
  // same window, the UI process took about 145 MiB with GL and 81 MiB with the cairo
  // renderer, and the page painted no later. A real GPU is left to GTK's own choice: there GL
  // is what GTK is tuned for, and nothing here measured otherwise.
  // With the cairo renderer GTK needs no GL at all, but still loads the driver while it opens
  // the display (to choose the X visual) unless told not to. Then nothing in this process
  // draws with GL, and the driver stays out of it.
  // A person who names a renderer gets it, with GL as GTK would have it.
  const bool software = gl_is_software() && !g_getenv("GSK_RENDERER");
  std::optional<StartUpVariable> renderer, no_gl;
  if (software) {
    renderer.emplace("GSK_RENDERER", "cairo");
    no_gl.emplace("GDK_DEBUG", "gl-disable");
  }
  // The script engine in this process only turns the page's messages into values; it runs no
  // page script, so it has no use for a JIT, whose start-up stubs cost some 1 MB here. The
  // engine reads its options when WebKit first starts up, in webkit_settings_new below.
  StartUpVariable interpreter_only("JSC_useJIT", "false");
  if (!gtk_init_check()) return false;
  adw_init();
  if (software) {
    settle_the_renderer();
    keep_the_gl_driver_out_of_this_process();
  }
  g_object_unref(webkit_settings_new());
  // Used up by GTK's start-up for the first window; programs started later must not get them.
  g_unsetenv("DESKTOP_STARTUP_ID");
  g_unsetenv("XDG_ACTIVATION_TOKEN");
  return true;
}

}  // namespace fw::gtk4
