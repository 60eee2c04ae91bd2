// What the app sets in its environment to tune its own start-up (no GL driver in its
// process, drawing without compositing, no JIT for its own script engine) must not reach the
// programs it starts later: the web processes would draw and run pages without them, and the
// browser it opens links in would get settings that are not the person's.
#include "backend_fixture.h"

namespace e2e {
namespace {

using StartupEnvironmentTest = BackendTest;

// Each with a value a person might have set, other than the app's own.
struct Variable {
  const char* name;
  const char* persons_value;
};
constexpr Variable kStartUpVariables[] = {
    {"GDK_GL", "gles"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "0"},
    {"JSC_useJIT", "true"},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/50_mesa.json"},
};

TEST_F(StartupEnvironmentTest, IsGoneOnceTheDisplayIsOpen) {
  // The fixture opened the display as the app does; the test session sets none of these.
  for (const Variable& v : kStartUpVariables) EXPECT_EQ(g_getenv(v.name), nullptr) << v.name;

  // A page opened now starts the web process with this environment.
  open_window();
  for (const Variable& v : kStartUpVariables) EXPECT_EQ(g_getenv(v.name), nullptr) << v.name;
}

TEST_F(StartupEnvironmentTest, LeavesWhatThePersonSetAlone) {
  restart_platform();
  for (const Variable& v : kStartUpVariables) g_setenv(v.name, v.persons_value, TRUE);
  ASSERT_TRUE(platform->open());
  for (const Variable& v : kStartUpVariables) {
    EXPECT_STREQ(g_getenv(v.name), v.persons_value) << v.name;
    g_unsetenv(v.name);
  }
}

}  // namespace
}  // namespace e2e
