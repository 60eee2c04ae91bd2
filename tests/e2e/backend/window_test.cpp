// Windows: what they show from the local-asset scheme, their title, size, icon and
// geometry, and what is left of them once closed.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "framework/gio/gref.h"
#include "http_server.h"

// Last, as Xlib's macros would rename what comes after them; base::Status is not Xlib's.
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>
#undef Status

namespace e2e {
namespace {

std::string describe(const fw::WindowGeometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " +
         (g.x ? std::to_string(*g.x) : "?") + "," + (g.y ? std::to_string(*g.y) : "?") +
         (g.maximized ? " maximized" : "") + (g.fullscreen ? " fullscreen" : "") +
         (g.visible ? " visible" : " hidden") + (g.decorated ? " decorated" : " undecorated");
}

// Waits until `widget`'s window has drawn a frame (GTK hands it to the display server just
// before this point). A person sees the window change before asking for the next change, and
// weston 10 needs that: a state request that arrives after the client acknowledged the last
// state but before it drew a frame in it is compared with the state drawn before that, and
// when the two agree weston answers nothing, leaving the window where it was.
bool wait_for_frame(GtkWidget* widget) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return false;
  bool painted = false;
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
  gtk_widget_queue_draw(widget);
  const bool done = run_until([&] { return painted; });
  g_signal_handler_disconnect(clock, handler);
  return done;
}

using WindowTest = BackendTest;

struct AssetCase {
  const char* name;
  const char* asset;
  const char* address;
};

void PrintTo(const AssetCase& c, std::ostream* out) { *out << c.asset; }

class ShowsEmbeddedAsset : public BackendTest, public ::testing::WithParamInterface<AssetCase> {};

TEST_P(ShowsEmbeddedAsset, WithTitleSizeAndOrigin) {
  // No <meta charset>: the scheme's content type has to say UTF-8.
  assets.page("/index.html",
              "<style>html,body{margin:0;height:100%;background:rgb(10,200,30)}</style>"
              "<p id=marker>Tâche ✓ embedded</p>",
              "Connect");
  WindowOptions options;
  options.asset = GetParam().asset;
  options.title = "tarnwick ✓";
  options.size = {640, 480};
  auto window = open_window(options);
  ASSERT_TRUE(window);

  EXPECT_TRUE(IsString(js("location.href"), GetParam().address));
  EXPECT_TRUE(IsString(js("document.getElementById('marker').textContent"), "Tâche ✓ embedded"));
  EXPECT_TRUE(IsString(js("document.contentType"), "text/html"));
  EXPECT_TRUE(IsString(js("location.origin"), "tarnwick://localhost"));
  EXPECT_TRUE(IsBoolean(js("isSecureContext"), true));
  EXPECT_STREQ(gtk_window_get_title(gtk_window()), "tarnwick ✓");
  EXPECT_TRUE(run_until([&] {
    auto g = window->geometry();
    return g.width == 640 && g.height == 480 && g.visible;
  })) << describe(window->geometry());
  auto url = window->current_url();
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, GetParam().address);

  // Drawn, not just loaded: the page's background is on screen.
  const auto pixel = snapshot_pixel(view(), 320, 200);
  ASSERT_TRUE(pixel) << "no snapshot of the view";
  EXPECT_EQ(*pixel, (Rgb{10, 200, 30}));
}

// The system's GL driver files mapped into this process (the app's own, in these tests).
std::vector<std::string> gl_driver_files() {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    const bool driver = file.find("_dri.so") != std::string::npos || file.starts_with("libEGL_") ||
                        file.starts_with("libGLX_") || file.starts_with("libLLVM");
    if (driver && std::find(found.begin(), found.end(), file) == found.end()) found.push_back(file);
  }
  return found;
}

// Pages are drawn on the CPU, so the app's process has no use for the GL driver, which with
// Mesa brings LLVM along; the web process keeps its own, and the page is still drawn.
TEST_F(WindowTest, DrawsWithoutAGlDriverInTheAppsProcess) {
  assets.page("/index.html",
              "<style>html,body{margin:0;height:100%;background:rgb(10,200,30)}</style>green",
              "green");
  WindowOptions options;
  options.size = {640, 480};
  ASSERT_TRUE(open_window(options));
  const auto pixel = snapshot_pixel(view(), 320, 200);
  ASSERT_TRUE(pixel) << "no snapshot of the view";
  EXPECT_EQ(*pixel, (Rgb{10, 200, 30}));
  const auto drivers = gl_driver_files();
  EXPECT_TRUE(drivers.empty()) << "loaded: " << drivers.front();
}

INSTANTIATE_TEST_SUITE_P(
    Window, ShowsEmbeddedAsset,
    ::testing::Values(AssetCase{"Plain", "index.html", "tarnwick://localhost/index.html"},
                      AssetCase{"Rooted", "/index.html", "tarnwick://localhost/index.html"},
                      AssetCase{"WithQuery", "index.html?change=1",
                                "tarnwick://localhost/index.html?change=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ServesAssetsByPathWithTheirTypeAndNothingElse) {
  assets.add("/data.json", "application/json", R"({"n": 1})");
  open_window();

  // Same-origin loads work; the query never changes what is served.
  for (const char* path : {"/data.json", "/data.json?v=2", "data.json"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(
        IsJson(async_js(std::string("const r = await fetch('") + path +
                        "'); return {type: r.headers.get('content-type'), body: await r.json()};"),
               Json{{"type", "application/json; charset=utf-8"}, {"body", {{"n", 1}}}}));
  }
  EXPECT_FALSE(async_js("return await fetch('/missing.json')").ok());

  // A missing asset, or another authority of the scheme, fails to load.
  for (const char* address :
       {"tarnwick://localhost/missing.html", "tarnwick://elsewhere/index.html"}) {
    SCOPED_TRACE(address);
    const size_t before = load_failures().size();
    webkit_web_view_load_uri(view(), address);
    ASSERT_TRUE(run_until([&] { return load_failures().size() > before; }));
    EXPECT_EQ(load_failures().back(), std::string(address) + ": no embedded asset at this address");
    // WebKit shows its error page next; let it finish before the next load.
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view()); }));
  }
}

TEST_F(WindowTest, LocalPageProbesPlainHttpServers) {
  // The Connect page checks an address the way this does; http must not count as mixed
  // content on the local page, whatever the server's host.
  TestServer server;
  server.route("/api/health", Reply{200, "application/json", R"({"ok":true})", {}});
  server.never_answers("/api/slow");
  open_window();
  const std::string probe =
      "const controller = new AbortController(); setTimeout(() => controller.abort(), 3000);"
      "try { const r = await fetch(ADDRESS, {mode: 'no-cors', cache: 'no-store', signal: "
      "controller.signal});"
      " return 'reached: ' + r.type; } catch (e) { return 'failed: ' + e.name; }";
  auto run_probe = [&](const std::string& address) {
    std::string script = probe;
    script.replace(script.find("ADDRESS"), 7, "'" + address + "'");
    return async_js(script);
  };

  EXPECT_TRUE(IsString(run_probe(server.url("/api/health")), "reached: opaque"));
  EXPECT_TRUE(
      IsString(run_probe(server.url("/api/health", TestServer::Host::kSecond)), "reached: opaque"));
  EXPECT_TRUE(
      IsString(run_probe(TestServer::closed_port_url() + "/api/health"), "failed: TypeError"));
  EXPECT_TRUE(IsString(run_probe(server.url("/api/slow")), "failed: AbortError"));

  // A server on the network, by name: the request goes to the test server as a proxy, so
  // nothing leaves the machine, and WebKit's checks see a host that is not loopback.
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(server.origin().c_str(), nullptr);
  webkit_network_session_set_proxy_settings(webkit_web_view_get_network_session(view()),
                                            WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  EXPECT_TRUE(IsString(run_probe("http://todo.home.test:8080/api/health"), "reached: opaque"));
  const auto requests = server.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "GET todo.home.test:8080/api/health"),
            requests.end());
}

TEST_F(WindowTest, ServerLoginSurvivesARestart) {
  // The server's session cookie is kept on disk, in the app's own folder, so the next start
  // is still logged in.
  TestServer server;
  server.route(
      "/login",
      Reply{200, "text/html", "<p>in</p>", {{"Set-Cookie", "session=kept; Max-Age=3600; Path=/"}}});
  server.page("/app", "<p>app</p>");
  platform->set_app_info("tarnwick", "1.0", "tarnwick-e2e-cookies");
  open_window();
  ASSERT_TRUE(load(server.url("/login")));
  EXPECT_TRUE(IsString(js("document.cookie"), "session=kept"));

  // A new start: a new platform, a new web context, the same folders.
  restart_platform();
  platform->set_app_info("tarnwick", "1.0", "tarnwick-e2e-cookies");
  open_window();
  ASSERT_TRUE(load(server.url("/app")));
  EXPECT_TRUE(IsString(js("document.cookie"), "session=kept"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(g_get_user_data_dir()) /
                                      "tarnwick-e2e-cookies" / "cookies.sqlite"));
}

// GTK 4 places no window, on X either: the size is applied, and a position is kept as it was
// given, for the store, without moving the window.
TEST_F(WindowTest, GeometryRoundTrip) {
  if (!x11_display()) GTEST_SKIP() << "for X sessions; Wayland has a test of its own below";
  int changes = 0;
  WindowOptions options;
  options.size = {800, 600};
  options.min_size = {400, 300};
  options.on_geometry_changed = [&] { ++changes; };
  auto window = open_window(options);

  fw::WindowGeometry wanted;
  wanted.width = 700;
  wanted.height = 500;
  wanted.x = 120;
  wanted.y = 80;
  window->apply_geometry(wanted);
  EXPECT_TRUE(run_until([&] {
    return gtk_widget_get_width(GTK_WIDGET(view())) == 700 &&
           gtk_widget_get_height(GTK_WIDGET(view())) == 500;
  })) << gtk_widget_get_width(GTK_WIDGET(view()))
      << "x" << gtk_widget_get_height(GTK_WIDGET(view()));
  EXPECT_TRUE(run_until([&] { return window->geometry() == wanted; }))
      << describe(window->geometry());
  EXPECT_GT(changes, 0);

  // A position on no monitor is kept as well: it is never used here, and a backend that
  // places windows checks it against the monitors first.
  fw::WindowGeometry lost = wanted;
  lost.x = 50000;
  lost.y = 50000;
  window->apply_geometry(lost);
  EXPECT_EQ(window->geometry(), lost) << describe(window->geometry());

  fw::WindowGeometry plain = wanted;
  plain.decorated = false;
  window->apply_geometry(plain);
  EXPECT_FALSE(window->geometry().decorated);

  fw::WindowGeometry hidden = wanted;
  hidden.visible = false;
  window->apply_geometry(hidden);
  EXPECT_FALSE(window->geometry().visible);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk_window())));
  EXPECT_TRUE(window->show());
  EXPECT_TRUE(window->geometry().visible);
}

// The minimum inner size holds against a smaller request. (A fresh window: GTK loses a size
// asked for right after a clamped one, before the window manager has answered; the app asks
// for a size once, at start-up.)
TEST_F(WindowTest, MinimumSizeHoldsAgainstASmallerSavedSize) {
  WindowOptions options;
  options.size = {800, 600};
  options.min_size = {400, 300};
  auto window = open_window(options);
  fw::WindowGeometry small;
  small.width = 100;
  small.height = 100;
  window->apply_geometry(small);
  EXPECT_TRUE(run_until([&] {
    auto g = window->geometry();
    return g.width == 400 && g.height == 300;
  })) << describe(window->geometry());
}

TEST_F(WindowTest, OnWaylandTheSizeIsRestoredAndThePositionKeptButNotSet) {
  if (x11_display()) GTEST_SKIP() << "for Wayland sessions";
  WindowOptions options;
  options.size = {800, 600};
  auto window = open_window(options);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk_window())); }));

  // GLib's warnings and criticals (GTK's among them) come here instead of the console.
  std::vector<std::string> logged;
  const GLogFunc collect = [](const gchar*, GLogLevelFlags level, const gchar* message,
                              gpointer data) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
      static_cast<std::vector<std::string>*>(data)->push_back(message);
  };
  const GLogFunc previous = g_log_set_default_handler(collect, &logged);

  fw::WindowGeometry wanted;
  wanted.width = 700;
  wanted.height = 500;
  wanted.x = 120;
  wanted.y = 80;
  window->apply_geometry(wanted);
  const bool restored = run_until([&] { return window->geometry() == wanted; });
  // Whatever the compositor answers to the new size has arrived after a round trip to it,
  // and has been drawn with the next frame.
  gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(gtk_window())));
  EXPECT_TRUE(wait_for_frame(GTK_WIDGET(gtk_window())));
  drain_main_context();
  g_log_set_default_handler(previous, nullptr);

  // The remembered position goes back into the store unchanged, for a later X session.
  EXPECT_TRUE(restored) << describe(window->geometry());
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(view())), 700);
  EXPECT_EQ(logged, std::vector<std::string>{});
}

TEST_F(WindowTest, MaximizedAndFullScreenRoundTrip) {
  if (!window_manager_running())
    GTEST_SKIP() << "no window manager in this session to maximize windows";
  auto window = open_window();
  for (bool maximized : {true, false})
    for (bool fullscreen : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "maximized " << maximized << ", full screen " << fullscreen);
      fw::WindowGeometry wanted = window->geometry();
      wanted.maximized = maximized;
      wanted.fullscreen = fullscreen;
      window->apply_geometry(wanted);
      // While full screen, whether the window manager still reports the maximised state
      // underneath is its own affair (openbox drops it); it must come back afterwards.
      EXPECT_TRUE(run_until([&] {
        auto g = window->geometry();
        return g.fullscreen == fullscreen && (fullscreen || g.maximized == maximized);
      })) << describe(window->geometry());
      ASSERT_TRUE(wait_for_frame(GTK_WIDGET(gtk_window())));
    }
}

// The sizes of the icons the window gave the window manager (_NET_WM_ICON: width, height
// and the pixels, one icon after the other).
std::vector<int> icon_sizes_for_the_window_manager(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return {};
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display, gdk_x11_surface_get_xid(surface),
                                      XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 22,
                                      False, XA_CARDINAL, &type, &format, &count, &left, &data);
  std::vector<int> sizes;
  if (read == Success && data && format == 32) {
    // Format 32 comes as longs, whatever their width.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i + 1 < count;) {
      const unsigned long width = values[i], height = values[i + 1];
      sizes.push_back(static_cast<int>(width));
      i += 2 + width * height;
    }
  }
  if (data) XFree(data);
  return sizes;
}

// The window names its icon; the theme finds it, here in the build tree's copy of the
// installed icons, at the sizes the desktop asks for.
TEST_F(WindowTest, IconIsTheThemesIconOfTheGivenName) {
  constexpr const char* kName = "app.tarnwick.desktop";
  ASSERT_TRUE(platform->open());
  platform->use_icons_from(TARNWICK_BUILD_ICONS);
  WindowOptions options;
  options.icon_name = kName;
  open_window(options);
  EXPECT_STREQ(gtk_window_get_icon_name(gtk_window()), kName);

  // On X, given to the window manager at the sizes the theme has it in.
  if (x11_display()) {
    std::vector<int> sizes;
    EXPECT_TRUE(run_until([&] {
      sizes = icon_sizes_for_the_window_manager(gtk_window());
      return !sizes.empty();
    })) << "no icon for the window manager";
    for (int size : {32, 48, 128}) {
      SCOPED_TRACE(size);
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end());
    }
  }

  GtkIconTheme* theme =
      gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(gtk_window())));
  for (int size : {32, 48, 128}) {
    SCOPED_TRACE(size);
    fw::gio::GRef<GtkIconPaintable> icon = fw::gio::adopt_gref(gtk_icon_theme_lookup_icon(
        theme, kName, nullptr, size, 1, GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0)));
    ASSERT_TRUE(icon);
    fw::gio::GRef<GFile> file = fw::gio::adopt_gref(gtk_icon_paintable_get_file(icon.get()));
    ASSERT_TRUE(file) << "not found in a file: " << gtk_icon_paintable_get_icon_name(icon.get());
    fw::gio::GChars path(g_file_get_path(file.get()));
    ASSERT_TRUE(path);
    EXPECT_EQ(std::string(path.get()).rfind(TARNWICK_BUILD_ICONS, 0), 0u) << path.get();
    // The file drawn at that size, not one scaled from another.
    fw::gio::GUniqueOut<GError> error;
    fw::gio::GRef<GdkPixbuf> pixels =
        fw::gio::adopt_gref(gdk_pixbuf_new_from_file(path.get(), error.out()));
    ASSERT_TRUE(pixels) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixels.get()), size);
  }
}

TEST_F(WindowTest, WithoutAnIconNameTheWindowHasNone) {
  open_window();
  EXPECT_EQ(gtk_window_get_icon_name(gtk_window()), nullptr);
}

TEST_F(WindowTest, ClosedWindowAnswersEveryOperationWithAnError) {
  int closing = 0;
  WindowOptions options;
  options.on_closing = [&] { ++closing; };
  auto window = open_window(options);
  auto address = url::parse("tarnwick://localhost/index.html");
  ASSERT_TRUE(address);

  gtk_window_close(gtk_window());
  ASSERT_TRUE(run_until([&] { return fw::gtk4::gtk_window_of(*window) == nullptr; }));
  EXPECT_EQ(closing, 1);
  EXPECT_EQ(window->label(), "main");

  const std::vector<std::pair<const char*, base::Status>> operations = {
      {"show", window->show()},
      {"focus", window->focus()},
      {"eval", window->eval("1")},
      {"navigate", window->navigate(*address)},
  };
  for (const auto& [name, status] : operations) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "the window is closed");
  }
  auto url = window->current_url();
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), "the window is closed");
  EXPECT_FALSE(window->geometry().visible);
  window->apply_geometry(fw::WindowGeometry{});  // harmless
}

TEST_F(WindowTest, EvalRunsInThePageAndSwallowsErrors) {
  auto window = open_window();
  EXPECT_TRUE(window->eval("throw new Error('quietly')"));
  EXPECT_TRUE(window->eval("window.evaluated = 6 * 7"));
  EXPECT_TRUE(run_until([&] { return static_cast<bool>(IsNumber(js("window.evaluated"), 42)); }));
}

TEST_F(WindowTest, NavigateLoadsTheAddressThroughThePredicate) {
  TestServer server;
  server.page("/app", "<p id=marker>server page</p>");
  auto window = open_window();
  auto address = url::parse(server.url("/app"));
  ASSERT_TRUE(address);
  ASSERT_TRUE(window->navigate(*address));
  ASSERT_TRUE(wait_for_load());
  EXPECT_TRUE(IsString(js("document.getElementById('marker').textContent"), "server page"));
  EXPECT_EQ(asked.back(), server.url("/app"));
  auto url = window->current_url();
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, server.url("/app"));
}

}  // namespace
}  // namespace e2e
