// The app starting as a user starts it: the main window, its page, its size, its memory of
// where it was, and files that are damaged.
#include <fstream>

#include "app_fixture.h"

namespace e2e {
namespace {

using StartupTest = AppTest;

TEST_F(StartupTest, OpensTheMainWindowOnTheEmbeddedConnectPage) {
  int status = run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    EXPECT_TRUE(IsString(js("document.title"), "tarnwick"));
    EXPECT_TRUE(IsString(js("document.querySelector('h1').textContent"), "Connect to tarnwick"));
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), "http://localhost:9876"));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_widget())), "tarnwick");
    EXPECT_TRUE(IsNumber(js("innerWidth"), 1280));
    EXPECT_TRUE(IsNumber(js("innerHeight"), 820));
    EXPECT_TRUE(IsString(js("location.origin"), "tarnwick://localhost"));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(StartupTest, ServesTheSamePageWithTheChangeQuery) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    webkit_web_view_load_uri(view(), "tarnwick://localhost/index.html?change=1");
    ASSERT_TRUE(wait_for_uri("tarnwick://localhost/index.html?change=1"));
    EXPECT_TRUE(IsString(js("document.querySelector('h1').textContent"), "Connect to tarnwick"));
  });
}

TEST_F(StartupTest, ASecondLaunchRestoresAChangedWindowSize) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    // As a person drags the window's edge until the page is 900 by 700: the window holds the
    // header bar besides the page.
    GtkWindow* window = GTK_WINDOW(window_widget());
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    gtk_window_set_default_size(window, 900 + width - gtk_widget_get_width(GTK_WIDGET(view())),
                                700 + height - gtk_widget_get_height(GTK_WIDGET(view())));
    ASSERT_TRUE(run_until([&] {
      return js("innerWidth").to_number() == 900 && js("innerHeight").to_number() == 700;
    })) << js("innerWidth + 'x' + innerHeight").to_string();
  });
  // The window closed with the app; its size is in the store now.
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    EXPECT_TRUE(IsNumber(js("innerWidth"), 900));
    EXPECT_TRUE(IsNumber(js("innerHeight"), 700));
  });
}

TEST_F(StartupTest, TheWindowShrinksTo380By520AndNoFurther) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    GtkWindow* window = GTK_WINDOW(window_widget());
    gtk_window_set_default_size(window, 200, 200);
    ASSERT_TRUE(run_until([&] {
      return js("innerWidth").to_number() == 380 && js("innerHeight").to_number() == 520;
    })) << js("innerWidth + 'x' + innerHeight").to_string();
    // And no further: after a round trip to the display server, and a frame the page drew,
    // the page keeps that size.
    gdk_display_sync(gtk_widget_get_display(window_widget()));
    ASSERT_TRUE(
        async_js("return await new Promise(r => requestAnimationFrame(() => r(true)))").ok());
    EXPECT_TRUE(IsNumber(js("innerWidth"), 380));
    EXPECT_TRUE(IsNumber(js("innerHeight"), 520));
  });
}

TEST_F(StartupTest, DamagedFilesDoNotStopStartUp) {
  std::filesystem::create_directories(settings_dir());
  std::ofstream(settings_dir() / ".window-state.json") << "{\"main\": {\"width\": 12";
  write_server_file("{\"server\": ");
  int status = run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), "http://localhost:9876"));
    EXPECT_TRUE(IsString(js("document.getElementById('msg').textContent"), ""));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace e2e
