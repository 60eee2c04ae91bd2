// Opening the display: GTK's start-up, with the engine told once that the app draws without
// OpenGL (the web views' settings are in webkit/settings.cpp).
#include <EGL/egl.h>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

// Sets an environment variable for the start-up alone, unless the user set it: the programs
// the app starts later (the browser it opens links in) get the user's environment.
class StartUpVariable {
 public:
  StartUpVariable(const char* name, const char* value) : name_(name), set_(!g_getenv(name)) {
    if (set_) g_setenv(name, value, TRUE);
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

// WebKit still opens an EGL display in the app's own process when it starts the first web
// process, only to tell that process about the GPU, and so loads the system's GL driver here
// for nothing: with Mesa that is some 20 MB of PSS, most of it LLVM's, in a process that never
// draws with GL. The EGL library (libglvnd) reads its list of drivers once per process, at the
// first EGL call: made here with an empty list, it leaves this process without one, and WebKit
// goes on without a display. The web processes start later, with the variable gone, and open
// theirs as usual (this engine's web process cannot do without one).
void keep_the_gl_driver_out_of_this_process() {
  StartUpVariable no_drivers("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
}

}  // namespace

bool open_display_without_gl() {
  // Pages are drawn on the CPU (make_web_view_settings), and the app has no GL area of its
  // own. Left alone, GTK loads the system's OpenGL driver while it opens the display, and
  // WebKit again when it makes its first settings, both before the web process can start;
  // told so, the driver loads only where WebKit needs it, once the web process is on its way
  // (measured: the window's first request leaves some 40-60 ms sooner). Each reads its
  // variable once, here, before the app starts threads of its own.
  StartUpVariable gtk_gl("GDK_GL", "disable");
  StartUpVariable webkit_compositing("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  // The script engine in this process only turns the page's messages into values; it runs
  // no page script, so it has no use for a JIT, whose start-up stubs cost some 1 MB here
  // (0.5 MB over the whole app: the web process keeps its JIT and the code pages it shared).
  // The engine reads its options when WebKit first starts up, in webkit_settings_new below.
  StartUpVariable interpreter_only("JSC_useJIT", "false");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  keep_the_gl_driver_out_of_this_process();
  g_object_unref(webkit_settings_new());
  return true;
}

}  // namespace fw::gtk
