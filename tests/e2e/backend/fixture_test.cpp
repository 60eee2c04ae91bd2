// The fixture itself: a web process that ends while a test runs must not pass unnoticed.
#include <gtest/gtest-spi.h>

#include "backend_fixture.h"

namespace e2e {
namespace {

using FixtureTest = BackendTest;

// EXPECT_NONFATAL_FAILURE's statement may not use locals; these stand in.
WebKitWebView* g_view = nullptr;
bool g_ended = false;

TEST_F(FixtureTest, EndedWebProcessFailsTheTest) {
  open_window();
  g_view = view();
  g_ended = false;
  g_signal_connect(g_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
                     g_ended = true;
                   }),
                   nullptr);
  EXPECT_NONFATAL_FAILURE(
      {
        webkit_web_view_terminate_web_process(g_view);
        run_until([] { return g_ended; });
      },
      "the web process ended unexpectedly");
  g_view = nullptr;
}

}  // namespace
}  // namespace e2e
