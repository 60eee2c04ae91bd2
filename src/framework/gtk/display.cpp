// Opening the display: GTK's start-up, with the engine told once that the app draws without
// OpenGL (the web views' settings are in webkit/settings.cpp).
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

}  // namespace

bool open_display_without_gl() {
  // Pages are drawn on the CPU (make_web_view_settings), and the app has no GL area of its
  // own. Left alone, GTK loads the system's OpenGL driver while it opens the display, and
  // WebKit again when it makes its first settings, both before the web process can start;
  // told so, the driver loads only where WebKit needs it, once the web process is on its way
  // (measured: the window's first request leaves some 40-60 ms sooner). Both read their
  // variable once, here, before the app starts threads of its own.
  StartUpVariable gtk_gl("GDK_GL", "disable");
  StartUpVariable webkit_compositing("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  g_object_unref(webkit_settings_new());
  return true;
}

}  // namespace fw::gtk
