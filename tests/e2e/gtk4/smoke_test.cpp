// The whole app on the GTK 4 backend, end to end, in a test session: the real shell on the
// real backend, a real server on loopback, real input into the window that just opened (the
// X server's XTEST on X11, the compositor's own seat on Wayland). Each test starts the app as a
// person does, with a saved server, and its body runs inside the app's own event loop once the
// server's page is shown.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/build_context.h"
#include "app_runner.h"
#include "environment.h"
#include "input.h"
#include "javascript.h"
#include "primary_menu.h"
#include "widgets.h"

namespace {

using namespace std::chrono_literals;
using e2e::run_until;

// The tarnwick server: /api/health, and /tasks, whose page counts its own loads (each load
// is a request) and, when asked to, keeps Ctrl+R to itself.
struct TaskServer {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  std::string address;  // http://127.0.0.1:PORT/
  int task_page_loads = 0;
  bool page_takes_ctrl_r = false;
  // The page keeps every key to itself.
  bool page_takes_every_key = false;
  // Where /login's "p" key opens a sign-in pop-up (an identity provider's authorization).
  std::string authorize_url;

  TaskServer() {
    soup_server_add_handler(server, nullptr, handle, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server);
    address =
        "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/";
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~TaskServer() { g_object_unref(server); }

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                     gpointer data) {
    auto* self = static_cast<TaskServer*>(data);
    std::string body = "ok";
    const char* type = "text/plain";
    if (g_str_has_prefix(path, "/tasks")) {
      ++self->task_page_loads;
      type = "text/html";
      body = std::string(
                 "<!doctype html><title>Tasks</title><h1>Tasks</h1><script>"
                 "window.ctrlR = 0;"
                 "addEventListener('keydown', function (e) {"
                 "  if (e.ctrlKey && e.key === 'r') { ++window.ctrlR;") +
             (self->page_takes_ctrl_r ? " e.preventDefault();" : "") + " }" +
             (self->page_takes_every_key ? " e.preventDefault();" : "") + "});</script>";
    }
    if (g_str_equal(path, "/login")) {
      // The server's sign-in page: a key opens the provider in a pop-up, which hands the code
      // back with postMessage.
      type = "text/html";
      body =
          "<!doctype html><title>Login</title><script>"
          "addEventListener('keydown', e => { if (e.key === 'p') window.open('" +
          self->authorize_url +
          "', 'signin', 'width=420,height=560'); });"
          "addEventListener('message', e => { if (e.origin === location.origin) "
          "window.code = e.data; });</script>";
    }
    if (g_str_equal(path, "/auth/popup-done")) {
      type = "text/html";
      body =
          "<!doctype html><script>window.opener.postMessage(new "
          "URLSearchParams(location.search).get('code'), location.origin); window.close();"
          "</script>";
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
  }
};

// An identity provider on a second loopback address: its page asks for a name and a
// password, and sends the person back to the server with a code.
struct Provider {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  std::string origin;  // http://127.0.0.2:PORT

  Provider() {
    soup_server_add_handler(server, nullptr, handle, this, nullptr);
    GInetAddress* ip = g_inet_address_new_from_string("127.0.0.2");
    GSocketAddress* at = g_inet_socket_address_new(ip, 0);
    g_object_unref(ip);
    GError* error = nullptr;
    const bool listening = soup_server_listen(server, at, SoupServerListenOptions(0), &error);
    g_object_unref(at);
    if (!listening) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server);
    origin = "http://127.0.0.2:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~Provider() { g_object_unref(server); }

  // The authorization address for a sign-in that comes back to `redirect_uri`.
  std::string authorize_url(const std::string& redirect_uri) const {
    char* escaped = g_uri_escape_string(redirect_uri.c_str(), nullptr, FALSE);
    std::string url = origin + "/oauth/authorize?response_type=code&client_id=tarnwick&state=s1" +
                      "&redirect_uri=" + escaped;
    g_free(escaped);
    return url;
  }

  static std::string field(GHashTable* fields, const char* name) {
    const char* value =
        fields ? static_cast<const char*>(g_hash_table_lookup(fields, name)) : nullptr;
    return value ? value : "";
  }

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                     gpointer) {
    std::string body = "not here";
    guint status = 404;
    if (g_str_equal(path, "/oauth/authorize")) {
      status = 200;
      body =
          "<!doctype html><title>Provider</title><form method=post action='/oauth/approve'>"
          "<input name=user autofocus><input name=password type=password>"
          "<input type=hidden name=back value='" +
          field(query, "redirect_uri") + "'><button>Allow</button></form>";
    } else if (g_str_equal(path, "/oauth/approve")) {
      GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
      const std::string text(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)),
                             g_bytes_get_size(bytes));
      g_bytes_unref(bytes);
      GHashTable* fields = soup_form_decode(text.c_str());
      const bool right = field(fields, "user") == "ada" && field(fields, "password") == "secret";
      const std::string back = field(fields, "back");
      g_hash_table_unref(fields);
      if (right) {
        soup_server_message_set_redirect(message, 302, (back + "?code=c0de&state=s1").c_str());
        return;
      }
      status = 200;
      body = "<p id=wrong>Wrong name or password</p>";
    }
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  }
};

// The widgets of the app's main window, found from the outside as a person's tools would.
GtkWidget* find_of_type(GtkWidget* root, GType type) {
  return e2e::find_widget(
      root, [type](GtkWidget* widget) { return G_TYPE_CHECK_INSTANCE_TYPE(widget, type); });
}

size_t count_of_type(GtkWidget* root, GType type) {
  return e2e::find_widgets(
             root, [type](GtkWidget* widget) { return G_TYPE_CHECK_INSTANCE_TYPE(widget, type); })
      .size();
}

// The header bar's button for `action` ("win.back").
GtkWidget* button_for(GtkWidget* root, const char* action) {
  return e2e::find_widget(root, [action](GtkWidget* widget) {
    return GTK_IS_BUTTON(widget) &&
           g_strcmp0(gtk_actionable_get_action_name(GTK_ACTIONABLE(widget)), action) == 0;
  });
}

bool shows_label(GtkWidget* root, const char* text) {
  return e2e::find_widget(root, [text](GtkWidget* widget) {
           return GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) &&
                  g_strcmp0(gtk_label_get_text(GTK_LABEL(widget)), text) == 0;
         }) != nullptr;
}

GtkWindow* main_window() {
  for (GtkWindow* window : e2e::app_windows())
    if (ADW_IS_APPLICATION_WINDOW(window)) return window;
  return nullptr;
}

WebKitWebView* main_view() {
  GtkWindow* window = main_window();
  return window ? WEBKIT_WEB_VIEW(find_of_type(GTK_WIDGET(window), WEBKIT_TYPE_WEB_VIEW)) : nullptr;
}

std::string uri_of(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

// The value of `expression` in the page, as a number (-1 when it fails).
double page_number(WebKitWebView* view, const char* expression) {
  const e2e::JsValue value = e2e::run_js(view, expression, nullptr, 5s);
  return value.is_number() ? value.to_number() : -1;
}

// Chooses the primary menu's item `label` of the main window, as a click on it does.
::testing::AssertionResult choose(const std::string& label) {
  if (e2e::choose_menu_entry(GTK_WIDGET(main_window()), label))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the menu has no item " << label << " to choose";
}

class Gtk4AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process has a per-user folder of its own (e2e::prepare_process); the server is
    // saved in it.
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_dir() / "server.json")
        << "{\"server\":\"" << server.address << "\"}" << (saved_by_hand_ ? "\n" : "");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(settings_dir(), ignored);
  }

  static std::filesystem::path settings_dir() {
    return std::filesystem::path(g_get_user_config_dir()) / "app.tarnwick.desktop";
  }

  // Runs the app; `body` runs in its loop once the server's tasks page has loaded, and the
  // app quits after it.
  void run_app(const std::function<void(GtkWindow*, WebKitWebView*)>& body) {
    bool ran = false;
    e2e::AppRun run;
    run.body = [&] {
      const std::string tasks = server.address + "tasks";
      const bool shown = run_until(
          [&] {
            WebKitWebView* view = main_view();
            return view && uri_of(view).starts_with(tasks) && !webkit_web_view_is_loading(view);
          },
          60s);
      if (!shown) {
        ADD_FAILURE() << "the tasks page never loaded";
        return;
      }
      ran = true;
      body(main_window(), main_view());
    };
    EXPECT_EQ(e2e::run_app_watched(std::move(run)), 0);
    EXPECT_TRUE(ran);
  }

  TaskServer server;
  // The server file as a person's editor leaves it (a line break at the end): the app then
  // confirms the server through the Connect page, which goes on to the tasks, as on a first
  // launch.
  bool saved_by_hand_ = false;
};

TEST_F(Gtk4AppTest, TheWindowHasAHeaderBarOverTheServersPage) {
  run_app([this](GtkWindow* window, WebKitWebView* view) {
    // The window's own title stays the app's: the window list and scripts find it by it.
    EXPECT_STREQ(gtk_window_get_title(window), "tarnwick");
    ASSERT_NE(find_of_type(GTK_WIDGET(window), ADW_TYPE_HEADER_BAR), nullptr);
    auto* title = ADW_WINDOW_TITLE(find_of_type(GTK_WIDGET(window), ADW_TYPE_WINDOW_TITLE));
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(
        run_until([&] { return g_strcmp0(adw_window_title_get_title(title), "Tasks") == 0; }));
    // The server's host and port, as "http://" + host + "/" makes its address.
    const std::string host = server.address.substr(7, server.address.size() - 8);
    EXPECT_STREQ(adw_window_title_get_subtitle(title), host.c_str());

    // The page gets the window's first size; the header bar comes on top of it.
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_width(GTK_WIDGET(view)) > 0; }));
    EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(view)), 1280);
    EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(view)), 820);

    // Back and Forward follow the page's history: greyed where it leads nowhere. (Whether the
    // Connect page is still behind the server's page depends on how soon the server answered
    // the launch's probe, so Back is compared with the history rather than fixed.)
    GtkWidget* back = button_for(GTK_WIDGET(window), "win.back");
    GtkWidget* forward = button_for(GTK_WIDGET(window), "win.forward");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(gtk_widget_get_sensitive(back), webkit_web_view_can_go_back(view));
    EXPECT_FALSE(gtk_widget_get_sensitive(forward));
    // A second page of the server: Back leads to the first.
    webkit_web_view_evaluate_javascript(view, "location.href = '/tasks/myday'", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(run_until([&] { return uri_of(view) == server.address + "tasks/myday"; }))
        << uri_of(view);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_sensitive(back); }));
    EXPECT_FALSE(gtk_widget_get_sensitive(forward));
    // Going back with the button makes Forward lead somewhere.
    gtk_widget_activate(back);
    EXPECT_TRUE(run_until([&] { return uri_of(view) == server.address + "tasks"; }))
        << uri_of(view);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_sensitive(forward); }));
    EXPECT_EQ(gtk_widget_get_sensitive(back), webkit_web_view_can_go_back(view));
  });
}

// The web processes below `ancestor` (the app's, when it is this test process), by the name
// the kernel gives them: WebKit runs each in a sandbox of its own, so they are grandchildren.
int web_processes_below(pid_t ancestor) {
  std::map<pid_t, pid_t> parent;
  std::vector<pid_t> web;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, command;
    pid_t ppid = 0;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) command = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) ppid = std::stoi(line.substr(5));
    }
    const pid_t pid = std::stoi(name);
    parent[pid] = ppid;
    // The kernel keeps 15 characters of a name: "WebKitWebProces".
    if (std::string_view("WebKitWebProcess").starts_with(command) && command.size() >= 15)
      web.push_back(pid);
  }
  int count = 0;
  for (pid_t pid : web) {
    for (pid_t p = parent[pid]; p > 1; p = parent[p])
      if (p == ancestor) {
        ++count;
        break;
      }
  }
  return count;
}

// The window goes from the Connect page to the server's page; once there, one web process
// serves it. The Connect page's own process has ended, and none is kept in reserve: the app
// shows one page, and a spare process costs as much memory as a small page's own. The same
// holds after the way to the Connect page (Change Server) and Back from there, whose history
// stays whole.
class Gtk4ConnectPageTest : public Gtk4AppTest {
 protected:
  Gtk4ConnectPageTest() { saved_by_hand_ = true; }
};

TEST_F(Gtk4ConnectPageTest, OneWebProcessServesTheWindowOnceTheServersPageIsShown) {
  // Every page a view of the app commits, in order, from the first.
  std::vector<std::string> committed;
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  const guint signal = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint n, const GValue* values, gpointer data) -> gboolean {
        if (n >= 2 && g_value_get_enum(&values[1]) == WEBKIT_LOAD_COMMITTED)
          static_cast<std::vector<std::string>*>(data)->push_back(
              uri_of(WEBKIT_WEB_VIEW(g_value_get_object(&values[0]))));
        return TRUE;
      },
      &committed, nullptr);
  run_app([&](GtkWindow*, WebKitWebView* view) {
    ASSERT_GE(committed.size(), 2u);
    ASSERT_TRUE(committed.front().starts_with("tarnwick:"))
        << "the window did not start on the Connect page: " << committed.front();
    // A process kept in reserve is started once the page has loaded: give it the time.
    run_until([] { return false; }, 2s);
    EXPECT_EQ(web_processes_below(getpid()), 1);

    ASSERT_TRUE(choose("Change server\u2026"));
    EXPECT_TRUE(run_until([&] {
      return uri_of(view).starts_with("tarnwick:") && !webkit_web_view_is_loading(view);
    })) << uri_of(view);
    ASSERT_TRUE(choose("Back"));
    EXPECT_TRUE(run_until([&] {
      return uri_of(view) == server.address + "tasks" && !webkit_web_view_is_loading(view);
    })) << uri_of(view);
    EXPECT_TRUE(run_until([&] {
      return gtk_widget_get_sensitive(button_for(GTK_WIDGET(main_window()), "win.forward"));
    })) << "Forward does not lead back to the Connect page";
    run_until([] { return false; }, 2s);
    EXPECT_EQ(web_processes_below(getpid()), 1) << "after Back from the Connect page";
  });
  g_signal_remove_emission_hook(signal, hook);
}

// A single event is a toast over the page, which goes by itself; nothing of it stays in the
// window's layout.
TEST_F(Gtk4AppTest, ForgettingTheClientCertificateSaysSoInAToast) {
  run_app([](GtkWindow* window, WebKitWebView*) {
    constexpr const char* kSentence = "Client certificate forgotten";
    EXPECT_FALSE(shows_label(GTK_WIDGET(window), kSentence));
    ASSERT_TRUE(choose("Forget Client Certificate"));
    EXPECT_TRUE(run_until([&] { return shows_label(GTK_WIDGET(window), kSentence); }, 5s));
    ASSERT_NE(find_of_type(GTK_WIDGET(window), ADW_TYPE_TOAST_OVERLAY), nullptr);
  });
}

// The server's page sees the desktop's colour scheme as libadwaita's style manager has it.
// (The scheme is given here through libadwaita's own stand-in for the Settings portal's
// color-scheme, ADW_DEBUG_COLOR_SCHEME.)
struct SchemeCase {
  const char* scheme;
  bool dark;
};

class Gtk4StyleTest : public Gtk4AppTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(Gtk4StyleTest, ThePageSeesTheDesktopsColourScheme) {
  g_setenv("ADW_DEBUG_COLOR_SCHEME", GetParam().scheme, TRUE);
  run_app([](GtkWindow*, WebKitWebView* view) {
    EXPECT_EQ(adw_style_manager_get_dark(adw_style_manager_get_default()), GetParam().dark);
    EXPECT_EQ(page_number(view, "matchMedia('(prefers-color-scheme: dark)').matches ? 1 : 0"),
              GetParam().dark ? 1 : 0);
  });
  g_unsetenv("ADW_DEBUG_COLOR_SCHEME");
}

INSTANTIATE_TEST_SUITE_P(Gtk4, Gtk4StyleTest,
                         ::testing::Values(SchemeCase{"prefer-dark", true},
                                           SchemeCase{"prefer-light", false}),
                         [](const auto& info) { return info.param.dark ? "Dark" : "Light"; });

// Find… opens the find bar below the page with the keyboard in its field; asking again keeps
// the one bar.
TEST_F(Gtk4AppTest, FindOpensOneFindBarWithTheKeyboardInIt) {
  run_app([](GtkWindow* window, WebKitWebView* view) {
    EXPECT_EQ(find_of_type(GTK_WIDGET(window), GTK_TYPE_SEARCH_ENTRY), nullptr);
    ASSERT_TRUE(choose("Find\u2026"));
    GtkWidget* entry = find_of_type(GTK_WIDGET(window), GTK_TYPE_SEARCH_ENTRY);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(entry); }, 5s));
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    EXPECT_TRUE(focus && (focus == entry || gtk_widget_is_ancestor(focus, entry)))
        << "the keyboard is not in the find field";
    // Below the page, in the page's column.
    GtkWidget* page_column = gtk_widget_get_parent(gtk_widget_get_parent(GTK_WIDGET(view)));
    EXPECT_TRUE(gtk_widget_is_ancestor(entry, page_column));
    ASSERT_TRUE(choose("Find\u2026"));
    EXPECT_EQ(count_of_type(GTK_WIDGET(window), GTK_TYPE_SEARCH_ENTRY), 1u);
  });
}

// A toplevel window of the app other than `main`, with a web view in it: a sign-in pop-up.
GtkWindow* popup_besides(GtkWindow* main) {
  for (GtkWindow* window : e2e::app_windows())
    if (window != main && gtk_widget_get_visible(GTK_WIDGET(window)) &&
        find_of_type(GTK_WIDGET(window), WEBKIT_TYPE_WEB_VIEW))
      return window;
  return nullptr;
}

// A sign-in in a pop-up, as a person does it: on the server's login page a key opens the
// provider's page in the app's pop-up, where the person types straight away.
class Gtk4SignInTest : public Gtk4AppTest {
 protected:
  void SetUp() override {
    Gtk4AppTest::SetUp();
    server.authorize_url = provider.authorize_url(server.address + "auth/popup-done");
  }

  // Opens the pop-up from the login page; null (with a failure) when it does not come.
  GtkWindow* open_popup(GtkWindow* window, WebKitWebView* view) {
    webkit_web_view_load_uri(view, (server.address + "login").c_str());
    if (!run_until([&] {
          return uri_of(view) == server.address + "login" && !webkit_web_view_is_loading(view);
        })) {
      ADD_FAILURE() << "the login page never loaded";
      return nullptr;
    }
    gtk_widget_grab_focus(GTK_WIDGET(view));
    if (auto pressed = e2e::press_key(GTK_WIDGET(view), GDK_KEY_p); !pressed) {
      ADD_FAILURE() << pressed.message();
      return nullptr;
    }
    GtkWindow* popup = nullptr;
    if (!run_until([&] { return (popup = popup_besides(window)) != nullptr; })) {
      ADD_FAILURE() << "no pop-up opened";
      return nullptr;
    }
    WebKitWebView* page = WEBKIT_WEB_VIEW(find_of_type(GTK_WIDGET(popup), WEBKIT_TYPE_WEB_VIEW));
    const bool ready = run_until([&] {
      return uri_of(page).find("/oauth/authorize?") != std::string::npos &&
             !webkit_web_view_is_loading(page) && gtk_window_is_active(popup) &&
             page_number(page,
                         "document.hasFocus() && document.activeElement.name === 'user' ? 1 : 0") ==
                 1;
    });
    if (!ready) {
      ADD_FAILURE() << "the pop-up's page never had the focus in its name field";
      return nullptr;
    }
    // The bar above the page names the site the person signs in at.
    EXPECT_TRUE(
        run_until([&] { return shows_label(GTK_WIDGET(popup), "Signing in at 127.0.0.2"); }));
    return popup;
  }

  Provider provider;
};

TEST_F(Gtk4SignInTest, ThePersonTypesIntoThePopUpThatJustOpened) {
  run_app([this](GtkWindow* window, WebKitWebView* view) {
    GtkWindow* popup = open_popup(window, view);
    ASSERT_TRUE(popup);
    // Into the pop-up, which has the keyboard by itself (open_popup saw to that).
    GtkWidget* keys = GTK_WIDGET(popup);
    ASSERT_TRUE(e2e::type_text(keys, "ada"));
    ASSERT_TRUE(e2e::press_key(keys, GDK_KEY_Tab));
    ASSERT_TRUE(e2e::type_text(keys, "secret"));
    ASSERT_TRUE(e2e::press_key(keys, GDK_KEY_Return));
    EXPECT_TRUE(
        run_until([&] { return page_number(view, "window.code === 'c0de' ? 1 : 0") == 1; }));
    EXPECT_TRUE(run_until([&] { return popup_besides(window) == nullptr; }));
  });
}

TEST_F(Gtk4SignInTest, EscapeCancelsTheSignIn) {
  run_app([this](GtkWindow* window, WebKitWebView* view) {
    GtkWindow* popup = open_popup(window, view);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(e2e::press_key(GTK_WIDGET(popup), GDK_KEY_Escape));
    EXPECT_TRUE(run_until([&] { return popup_besides(window) == nullptr; }));
    EXPECT_EQ(uri_of(view), server.address + "login");
  });
}

// About and Keyboard Shortcuts, as the primary menu's items open them.
TEST_F(Gtk4AppTest, AboutTellsTheVersionsAndTheShortcutsWindowListsTheMenusKeys) {
  run_app([](GtkWindow* window, WebKitWebView*) {
    ASSERT_TRUE(choose("About tarnwick"));
    ASSERT_TRUE(run_until([] { return e2e::shown_window(ADW_TYPE_ABOUT_WINDOW) != nullptr; }, 5s));
    auto* about = ADW_ABOUT_WINDOW(e2e::shown_window(ADW_TYPE_ABOUT_WINDOW));
    EXPECT_STREQ(adw_about_window_get_application_name(about), "tarnwick");
    EXPECT_STREQ(adw_about_window_get_version(about),
                 tarnwick::build_context().info.version.c_str());
    EXPECT_TRUE(g_str_has_prefix(adw_about_window_get_debug_info(about), "WebKitGTK 2."))
        << adw_about_window_get_debug_info(about);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), window);
    gtk_window_destroy(GTK_WINDOW(about));

    ASSERT_TRUE(choose("Keyboard Shortcuts"));
    ASSERT_TRUE(
        run_until([] { return e2e::shown_window(GTK_TYPE_SHORTCUTS_WINDOW) != nullptr; }, 5s));
    GtkWindow* shortcuts = e2e::shown_window(GTK_TYPE_SHORTCUTS_WINDOW);
    // A shortcut of the Go menu and one of the edit commands, which no menu shows here.
    EXPECT_TRUE(shows_label(GTK_WIDGET(shortcuts), "Reload"));
    EXPECT_TRUE(shows_label(GTK_WIDGET(shortcuts), "Select All"));
    gtk_window_destroy(shortcuts);
  });
}

// A stand-in for the desktop portal's Settings interface, on the test session's bus: the
// appearance's color-scheme (0 none, 1 dark, 2 light) answered to Read, and SettingChanged
// when it changes. It serves from a thread of its own, with a connection of its own, since
// the app asks it synchronously from the main thread.
// A session bus of the test's own, for a stand-in that must own a name that the test session's
// real services may hold already (the desktop portal, which anything may have started by
// activation). It must come before anything of the process talks to the session bus, so it
// serves tests that run in a process of their own.
class PrivateBus {
 public:
  PrivateBus() {
    char folder[] = "/tmp/tarnwick-bus-XXXXXX";
    if (!g_mkdtemp(folder)) return;
    runtime_ = folder;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    // What the bus starts by activation (the accessibility bus) keeps its sockets here, not
    // where the session's own are.
    g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    bus_ = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
    g_object_unref(launcher);
    if (!bus_) return;
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_));
    char* address = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    if (!address) return;
    if (const char* before = g_getenv("DBUS_SESSION_BUS_ADDRESS")) before_ = before;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);
    g_free(address);
    ok_ = true;
  }
  ~PrivateBus() {
    if (ok_) g_setenv("DBUS_SESSION_BUS_ADDRESS", before_.c_str(), TRUE);
    if (bus_) {
      g_subprocess_send_signal(bus_, SIGTERM);
      g_subprocess_wait(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    std::error_code ignored;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return ok_; }

 private:
  GSubprocess* bus_ = nullptr;
  std::filesystem::path runtime_;
  std::string before_;
  bool ok_ = false;
};

class SettingsPortal {
 public:
  explicit SettingsPortal(guint32 scheme) : scheme_(scheme) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return ready; });
  }
  ~SettingsPortal() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owns_the_name() const { return owned; }

  void change(guint32 scheme) {
    scheme_ = scheme;
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  static constexpr const char* kInterface =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "<property name='version' type='u' access='read'/></interface></node>";

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SettingsPortal*>(data);
    const char* space = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (g_strcmp0(method, "Read") == 0 && g_strcmp0(space, "org.freedesktop.appearance") == 0 &&
        g_strcmp0(key, "color-scheme") == 0) {
      // As the portal answers: the value in a variant, in the variant the method returns.
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->scheme_))));
      return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such setting");
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GError**, gpointer) {
    return g_variant_new_uint32(1);
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex_);
      owned = answer == 1;  // the primary owner
      ready = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::atomic<guint32> scheme_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool ready = false;
  bool owned = false;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
};

// The desktop's colour scheme through the portal: the page sees it at load, and a change
// reaches the window and the page while the app runs, without a reload.
TEST_F(Gtk4AppTest, TheDesktopsColourSchemeReachesThePageAtLoadAndWhenItChanges) {
  // The test session's bus may have a real portal by now: the stand-in gets a bus of its own.
  PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << "no bus of the test's own";
  SettingsPortal portal(1);
  ASSERT_TRUE(portal.owns_the_name()) << "something else took the portal's name";
  run_app([&](GtkWindow*, WebKitWebView* view) {
    const char* dark = "matchMedia('(prefers-color-scheme: dark)').matches ? 1 : 0";
    EXPECT_TRUE(adw_style_manager_get_dark(adw_style_manager_get_default()));
    EXPECT_EQ(page_number(view, dark), 1);
    const int loads = server.task_page_loads;
    portal.change(2);
    EXPECT_TRUE(
        run_until([] { return !adw_style_manager_get_dark(adw_style_manager_get_default()); }, 5s));
    EXPECT_TRUE(run_until([&] { return page_number(view, dark) == 0; }, 5s));
    portal.change(1);
    EXPECT_TRUE(run_until([&] { return page_number(view, dark) == 1; }, 5s));
    EXPECT_EQ(server.task_page_loads, loads) << "the page was loaded again";
  });
}

// Ctrl+R is the menu's Reload. The page gets the key first: a page that keeps it to itself
// is not reloaded, and one that leaves it alone is.
struct CtrlRCase {
  bool page_takes_it;
  int loads_after;
};

class Gtk4KeysTest : public Gtk4AppTest, public ::testing::WithParamInterface<CtrlRCase> {};

TEST_P(Gtk4KeysTest, ThePageGetsCtrlRBeforeTheMenu) {
  server.page_takes_ctrl_r = GetParam().page_takes_it;
  run_app([this](GtkWindow* window, WebKitWebView* view) {
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    const int loads_before = server.task_page_loads;
    ASSERT_EQ(loads_before, 1);
    ASSERT_TRUE(e2e::press_key(GTK_WIDGET(view), GDK_KEY_r, GDK_CONTROL_MASK));
    if (GetParam().page_takes_it) {
      EXPECT_TRUE(run_until([&] { return page_number(view, "window.ctrlR") == 1; }));
      // A reload would have come by now.
      run_until([] { return false; }, 1500ms);
    } else {
      EXPECT_TRUE(run_until([&] { return server.task_page_loads > loads_before; }));
    }
    EXPECT_EQ(server.task_page_loads, GetParam().loads_after);
  });
}

INSTANTIATE_TEST_SUITE_P(Gtk4, Gtk4KeysTest,
                         ::testing::Values(CtrlRCase{.page_takes_it = true, .loads_after = 1},
                                           CtrlRCase{.page_takes_it = false, .loads_after = 2}),
                         [](const auto& info) {
                           return info.param.page_takes_it ? "PageTakesIt" : "PageLeavesIt";
                         });

// Quit acts before the page: a page that keeps every key cannot keep the person in.
TEST_F(Gtk4AppTest, QuitActsEvenWhenThePageKeepsEveryKey) {
  server.page_takes_every_key = true;
  run_app([](GtkWindow* window, WebKitWebView* view) {
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    ASSERT_TRUE(e2e::press_key(GTK_WIDGET(view), GDK_KEY_q, GDK_CONTROL_MASK));
    EXPECT_TRUE(run_until([] { return main_window() == nullptr; }));
  });
}

// Close Window acts before the page too; with Keep Running When Closed (on by default) it
// hides the window with its page, and activating the app shows the same window again.
TEST_F(Gtk4AppTest, CloseWindowHidesItEvenWhenThePageKeepsEveryKeyAndActivationShowsItAgain) {
  server.page_takes_every_key = true;
  run_app([](GtkWindow* window, WebKitWebView* view) {
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    ASSERT_TRUE(e2e::press_key(GTK_WIDGET(view), GDK_KEY_w, GDK_CONTROL_MASK));
    EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }));
    EXPECT_EQ(main_window(), window) << "the window was destroyed, not hidden";
    g_application_activate(g_application_get_default());
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window)); }));
    EXPECT_EQ(main_view(), view);
  });
}

// What the app sets for its own start-up (the renderer, GL off, no JIT, no GL driver) must not
// reach the programs it starts, and a person's own value wins.
constexpr const char* kStartUpVariables[] = {"GSK_RENDERER", "GDK_DEBUG", "JSC_useJIT",
                                             "__EGL_VENDOR_LIBRARY_FILENAMES",
                                             "DESKTOP_STARTUP_ID"};

bool machine_has_a_gpu() {
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  if (!dri) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dri))
    found = found || g_str_has_prefix(name, "renderD");
  g_dir_close(dri);
  return found;
}

TEST_F(Gtk4AppTest, OnASoftwareGLItDrawsWithCairoAndLeavesNoTraceInTheEnvironment) {
  if (machine_has_a_gpu()) GTEST_SKIP() << "a GPU is left to GTK's own choice";
  for (const char* name : kStartUpVariables) ASSERT_EQ(g_getenv(name), nullptr) << name;
  run_app([](GtkWindow* window, WebKitWebView*) {
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window))),
                 "GskCairoRenderer");
    for (const char* name : kStartUpVariables) EXPECT_EQ(g_getenv(name), nullptr) << name;
  });
}

TEST_F(Gtk4AppTest, APersonsRendererWins) {
  g_setenv("GSK_RENDERER", "gl", TRUE);
  run_app([](GtkWindow* window, WebKitWebView*) {
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window))), "GskGLRenderer");
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");
  });
  g_unsetenv("GSK_RENDERER");
}

}  // namespace
