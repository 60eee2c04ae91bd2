#include "environment.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

// Last: Xlib's macros (Status, None, Bool) clash with names in other headers.
#include <gdk/x11/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace e2e {
namespace {

std::filesystem::path g_scratch;

std::filesystem::path recorder_log() { return g_scratch / "opened-urls"; }

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A desktop entry whose program appends its argument to a file, made the default for web
// and mail addresses: GIO then does its real lookup and launch, and the test reads the file.
void install_url_recorder(const std::filesystem::path& data_home,
                          const std::filesystem::path& config_home) {
  const std::filesystem::path script = g_scratch / "record-url";
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recorder_log().string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  write_file(data_home / "applications" / "tarnwick-test-recorder.desktop",
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=URL recorder\n"
             "Exec=" +
                 script.string() +
                 " %u\n"
                 "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                 "NoDisplay=true\n");
  write_file(config_home / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/http=tarnwick-test-recorder.desktop\n"
             "x-scheme-handler/https=tarnwick-test-recorder.desktop\n"
             "x-scheme-handler/mailto=tarnwick-test-recorder.desktop\n");
}

void remove_scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

bool listing_only(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--gtest_list_tests") return true;
  return false;
}

}  // namespace

void prepare_process(int argc, char** argv) {
  if (listing_only(argc, argv)) return;
  if ((!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ||
      !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr,
                 "These end-to-end tests need a display and a session bus with a notification "
                 "daemon; run them inside scripts/with-test-session.\n");
    std::exit(2);
  }
  // Inside the test session's folder when there is one: WebKit's helper processes outlive
  // this one by a moment and may write again after it removed its folder; the session
  // removes its folder only once they are gone.
  const char* session = std::getenv("TARNWICK_TEST_SESSION");
  std::string pattern =
      std::string(session && *session ? session : "/tmp") + "/tarnwick-e2e.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  g_scratch = pattern;
  std::atexit(remove_scratch);

  const auto home = g_scratch / "home", config = g_scratch / "config", data = g_scratch / "data",
             cache = g_scratch / "cache", runtime = g_scratch / "runtime";
  for (const auto& dir : {home, config, data, cache, runtime})
    std::filesystem::create_directories(dir);
  chmod(runtime.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // The session says which display to use (scripts/with-wayland-test-session picks Wayland).
  setenv("GDK_BACKEND", "x11", /*overwrite=*/0);
  install_url_recorder(data, config);
}

const std::filesystem::path& scratch_dir() { return g_scratch; }

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A ticking source makes sure each blocking iteration returns to look at the clock.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

void drain_main_context() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

bool window_manager_running() {
  // On Wayland the compositor is the window manager; xdg-shell's maximize and full screen
  // are part of every desktop compositor.
  if (!x11_display()) return gdk_display_get_default() != nullptr;
  GdkX11Screen* screen = gdk_x11_display_get_screen(GDK_X11_DISPLAY(gdk_display_get_default()));
  return screen && gdk_x11_screen_supports_net_wm_hint(screen, "_NET_WM_STATE_MAXIMIZED_VERT");
}

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

bool windows_can_ask_for_focus() {
  if (x11_display()) return window_manager_running();
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display) &&
         gdk_wayland_display_query_registry(display, "xdg_activation_v1");
#else
  return false;
#endif
}

std::vector<std::string> UrlRecorder::opened() {
  std::vector<std::string> out;
  std::ifstream in(recorder_log());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool UrlRecorder::wait_for(size_t count, std::chrono::milliseconds timeout) {
  return run_until([count] { return opened().size() >= count; }, timeout);
}

void UrlRecorder::clear() {
  std::error_code ignored;
  std::filesystem::remove(recorder_log(), ignored);
}

}  // namespace e2e
