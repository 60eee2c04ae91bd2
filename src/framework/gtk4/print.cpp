// Printing through GTK's print dialog, which lists the system's printers and can print to a
// file. WebKit lays the page out for paper once the person has chosen.
#include "framework/gtk4/backend.h"

namespace fw::gtk4 {

void print_page(WindowState& state) {
  auto operation = adopt_gref(webkit_print_operation_new(state.view()));
  // The dialog is modal to the window; this returns when the person has chosen.
  const auto response = webkit_print_operation_run_dialog(operation.get(), state.window);
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) return;
  // The printing itself goes on after the dialog; the operation lives until it is done.
  g_signal_connect(g_object_ref(operation.get()), "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                   nullptr);
}

}  // namespace fw::gtk4
