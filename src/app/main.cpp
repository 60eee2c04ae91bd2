// The composition root: this build's platform backend and push backend, handed to the shell
// with the build-time configuration. Linux: GTK + WebKitGTK, and no push service.
#include "app/build_context.h"
#include "framework/gtk/gtk_platform.h"
#include "push/backend.h"
#include "shell/run.h"

int main() {
  return tarnwick::run_app(fw::gtk::make_gtk_platform(), tarnwick::build_context(),
                           push::linux_backend());
}
