// Two servers at once: each one's page runs in a web view and session of its own, the window
// shows one at a time, and switching finds the other as it was.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/build_context.h"
#include "app_fixture.h"
#include "notifications.h"
#include "primary_menu.h"
#include "shell/client_certificate.h"
#include "shell/server_list.h"
#include "url/url.h"
#ifdef TARNWICK_PROGRAM
#include "program.h"
#endif
#include "widgets.h"

namespace e2e {
namespace {

// A tasks page with a field to type in, a page long enough to scroll, a mark that a reload
// would lose, and a way to take Ctrl+Alt+2 for itself.
constexpr const char* kTasksPage = R"(<title>Tasks</title>
<input id="note"><div style="height: 5000px">tall</div>
<script>
window.mark = Math.random();
window.taken = 0;
addEventListener('keydown', e => {
  if (window.takeIt && e.ctrlKey && e.altKey && e.key === '2') { e.preventDefault(); taken++; }
});
</script>)";

class ServersTest : public AppTest {
 protected:
  // Each server signs the person in with a session cookie of the same name, and counts how
  // often its tasks page loads and with which cookie.
  void serve(TestServer& on, const std::string& sid, std::vector<std::string>& cookies) {
    on.respond("/tasks", [&cookies, sid](const Request& request) {
      cookies.push_back(request.cookie);
      Reply reply{200, "text/html", kTasksPage, {}};
      if (request.cookie.empty())
        reply.headers.push_back({"Set-Cookie", "sid=" + sid + "; Max-Age=3600; Path=/"});
      return reply;
    });
  }

  // The servers One and Two, renamed so by the person unless `renamed` is false (then their
  // pages' titles name them).
  void write_two_servers(const std::string& open, bool renamed = true) {
    write_server_file(R"({"server":")" + (open == "1" ? server : second).origin() + R"(/"})");
    const std::string flag = renamed ? "true" : "false";
    std::ofstream(settings_dir() / "servers.json", std::ios::trunc)
        << R"({"servers": [{"id": "1", "address": ")" << server.origin()
        << R"(/", "name": "One", "renamed": )" << flag << R"(}, {"id": "2", "address": ")"
        << second.origin() << R"(/", "name": "Two", "renamed": )" << flag
        << R"(}], "next_id": 3, "open": ")" << open << R"("})";
  }

  static std::string servers_file() {
    std::ifstream in(settings_dir() / "servers.json");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  WebKitWebView* page_view(const std::string& label) const {
    auto window = std::dynamic_pointer_cast<fw::PlatformWindow>(app().get_window(label));
    return window ? fw::gtk4::web_view_of(*window) : nullptr;
  }
  // The window shows the page: its view is on screen.
  static bool on_screen(WebKitWebView* view) {
    return view && gtk_widget_get_mapped(GTK_WIDGET(view));
  }
  bool loaded(WebKitWebView* view, const TestServer& on) const {
    const char* at = view ? webkit_web_view_get_uri(view) : nullptr;
    return at && std::string(at) == on.url("/tasks") && !webkit_web_view_is_loading(view);
  }

  // The header bar's title as a button, where the window shows one.
  GtkWidget* title_button() const {
    const GType title = g_type_from_name("AdwWindowTitle");
    return find_widget(window_widget(), [title](GtkWidget* w) {
      if (!GTK_IS_MENU_BUTTON(w) || !gtk_widget_get_mapped(w)) return false;
      GtkWidget* child = gtk_menu_button_get_child(GTK_MENU_BUTTON(w));
      return child && G_TYPE_CHECK_INSTANCE_TYPE(child, title);
    });
  }

  // The labels of the list the title opens, in order.
  std::vector<std::string> title_list() const {
    std::vector<std::string> labels;
    GtkWidget* button = title_button();
    GMenuModel* model = button ? gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button)) : nullptr;
    for (int s = 0; model && s < g_menu_model_get_n_items(model); ++s) {
      fw::gio::GRef<GMenuModel> section =
          fw::gio::adopt_gref(g_menu_model_get_item_link(model, s, G_MENU_LINK_SECTION));
      for (int i = 0; section && i < g_menu_model_get_n_items(section.get()); ++i) {
        fw::gio::GUniqueOut<char> label;
        g_menu_model_get_item_attribute(section.get(), i, G_MENU_ATTRIBUTE_LABEL, "s", label.out());
        labels.emplace_back(label.get() ? label.get() : "");
      }
    }
    return labels;
  }

  // How the lists of servers label one: "Name — host[ — needs attention]".
  static std::string listed(const std::string& name, const TestServer& at, bool attention) {
    std::string label = name + " \u2014 " + at.origin().substr(std::string("http://").size());
    return attention ? label + " \u2014 needs attention" : label;
  }
  // Both lists, the title's and the primary menu's, read `one` and `two` for the servers.
  // (Rename and Remove of the server shown come between them and Add Server….)
  bool lists_read(const std::string& one, const std::string& two) const {
    const std::vector<std::string> list = title_list();
    return list.size() >= 3 && list[0] == one && list[1] == two &&
           list.back() == "Add Server\u2026" && find_menu_entry(window_widget(), one) &&
           find_menu_entry(window_widget(), two);
  }
  std::string lists() const {
    std::string text = "title list:";
    for (const std::string& label : title_list()) text += " [" + label + "]";
    text += "; primary menu:";
    for (const MenuSection& section : primary_menu(window_widget()))
      for (const MenuEntry& entry : section) text += " [" + entry.label + "]";
    return text;
  }
  // The name servers.json gives the server `id`.
  static std::string name_of(const std::string& id) {
    auto list = tarnwick::parse_server_list(servers_file());
    const tarnwick::ServerEntry* entry = list ? list->find(id) : nullptr;
    return entry ? entry->name : "(no server " + id + ")";
  }
  static bool title_is(WebKitWebView* view, const std::string& title) {
    const char* now = view ? webkit_web_view_get_title(view) : nullptr;
    return now && title == now;
  }

  TestServer second;
  std::vector<std::string> first_cookies, second_cookies;
};

TEST_F(ServersTest, EachStaysSignedInAndAsItWasAcrossSwitchesAndRestarts) {
  serve(server, "one", first_cookies);
  serve(second, "two", second_cookies);
  write_two_servers("1");
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }))
        << "the second server's page did not load while the first is shown";
    WebKitWebView* one = view();
    WebKitWebView* two = page_view("server:2");
    EXPECT_TRUE(on_screen(one));
    EXPECT_FALSE(on_screen(two));
    // With two servers the title is a button that opens their list.
    EXPECT_NE(title_button(), nullptr);

    // The person types in the page and scrolls it down.
    ASSERT_TRUE(js("document.getElementById('note').focus(); true").ok());
    ASSERT_TRUE(type_text(GTK_WIDGET(one), "milk"));
    // The page scrolls its caret into view as the keys arrive; the scroll comes after them.
    ASSERT_TRUE(wait_for_js("document.getElementById('note').value === 'milk'"));
    ASSERT_TRUE(js("scrollTo(0, 700); true").ok());
    ASSERT_TRUE(wait_for_js("scrollY === 700"));
    const double mark = js("mark").to_number();

    // A page that takes Ctrl+Alt+2 itself keeps it.
    ASSERT_TRUE(js("window.takeIt = true").ok());
    ASSERT_TRUE(press(GDK_KEY_2, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
    EXPECT_TRUE(wait_for_js("taken === 1"));
    EXPECT_TRUE(on_screen(one));
    ASSERT_TRUE(js("window.takeIt = false").ok());

    // Left alone, the key shows the second server; the list and server.json follow.
    ASSERT_TRUE(press(GDK_KEY_2, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
    ASSERT_TRUE(run_until([&] { return on_screen(two) && !on_screen(one); }));
    EXPECT_NE(servers_file().find(R"("open": "2")"), std::string::npos) << servers_file();
    EXPECT_NE(read_server_file().value_or("").find(second.origin()), std::string::npos);
    EXPECT_TRUE(run_until([&] { return gtk_widget_has_focus(GTK_WIDGET(two)); }));

    // And back: the first page as it was, not loaded again.
    ASSERT_TRUE(
        press_key(GTK_WIDGET(two), GDK_KEY_1, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
    ASSERT_TRUE(run_until([&] { return on_screen(one) && !on_screen(two); }));
    EXPECT_EQ(js("document.getElementById('note').value").to_string(), "milk");
    EXPECT_TRUE(wait_for_js("scrollY === 700")) << js("scrollY").to_number();
    EXPECT_EQ(js("mark").to_number(), mark);
    EXPECT_EQ(first_cookies.size(), 1u);
    EXPECT_EQ(second_cookies.size(), 1u);
  });
  // Same host, other port, same cookie name: neither saw the other's sign-in.
  for (const std::string& cookie : first_cookies) EXPECT_EQ(cookie, "") << "first load";
  first_cookies.clear();
  second_cookies.clear();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }));
  });
  ASSERT_EQ(first_cookies.size(), 1u);
  ASSERT_EQ(second_cookies.size(), 1u);
  EXPECT_EQ(first_cookies[0], "sid=one");
  EXPECT_EQ(second_cookies[0], "sid=two");
}

// The zoom the person chooses is the shown server's: the other keeps its own, then and after a
// restart.
TEST_F(ServersTest, EachKeepsItsZoomAcrossSwitchesAndRestarts) {
  serve(server, "one", first_cookies);
  serve(second, "two", second_cookies);
  write_two_servers("1");
  const auto zoom = [](WebKitWebView* of) { return of ? webkit_web_view_get_zoom_level(of) : -1; };
  const GdkModifierType switch_keys = GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK);
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }));
    WebKitWebView* one = view();
    WebKitWebView* two = page_view("server:2");
    ASSERT_TRUE(press(GDK_KEY_2, switch_keys));
    ASSERT_TRUE(run_until([&] { return on_screen(two) && gtk_widget_has_focus(GTK_WIDGET(two)); }));
    ASSERT_TRUE(press_key(GTK_WIDGET(two), GDK_KEY_plus, GDK_CONTROL_MASK));
    ASSERT_TRUE(press_key(GTK_WIDGET(two), GDK_KEY_plus, GDK_CONTROL_MASK));
    EXPECT_TRUE(run_until([&] { return zoom(two) == 1.25; })) << zoom(two);
    EXPECT_EQ(zoom(one), 1.0);
    ASSERT_TRUE(press_key(GTK_WIDGET(two), GDK_KEY_1, switch_keys));
    ASSERT_TRUE(run_until([&] { return on_screen(one); }));
    EXPECT_EQ(zoom(one), 1.0);
  });
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    EXPECT_EQ(zoom(view()), 1.0);
    ASSERT_TRUE(run_until([&] { return page_view("server:2") != nullptr; }));
    EXPECT_EQ(zoom(page_view("server:2")), 1.25);
  });
}

TEST_F(ServersTest, AReminderOfTheHiddenServerNamesItAndItsClickShowsItsPage) {
  serve(server, "one", first_cookies);
  serve(second, "two", second_cookies);
  write_two_servers("1");
  NotificationMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }));
    WebKitWebView* two = page_view("server:2");
    const double mark = run_js(two, "mark").to_number();
    ASSERT_TRUE(run_js(two, "new Notification('Due today', {body: 'Pay the rent'}); true").ok());
    ASSERT_TRUE(monitor.wait_for(1));
    EXPECT_EQ(monitor.seen()[0].summary, "Two: Due today");
    EXPECT_EQ(monitor.seen()[0].body, "Pay the rent");
    EXPECT_TRUE(on_screen(view()));
    // The person clicks it; dunst may still be putting it on screen, so ask again.
    EXPECT_TRUE(run_until([&] {
      g_spawn_command_line_sync("dunstctl action 0", nullptr, nullptr, nullptr, nullptr);
      return run_until([&] { return on_screen(two); }, std::chrono::milliseconds(300));
    })) << "the second server's page was not shown";
    EXPECT_FALSE(on_screen(view()));
    EXPECT_EQ(run_js(two, "mark").to_number(), mark);
    EXPECT_EQ(second_cookies.size(), 1u);
  });
}

TEST_F(ServersTest, WithOneServerTheTitleIsNoButton) {
  serve(server, "one", first_cookies);
  std::filesystem::remove(settings_dir() / "servers.json");
  write_server_file(R"({"server":")" + server.origin() + R"(/"})");
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view())); }));
    EXPECT_EQ(title_button(), nullptr);
  });
}

// A server's name follows the title of its own pages, without the count a page puts before it,
// unless the person renamed it; the lists follow the name.
TEST_F(ServersTest, TheNameFollowsThePagesTitleUnlessThePersonRenamedIt) {
  struct Case {
    bool renamed;
    const char* first;   // what the first server is called once its title changed
    const char* second;  // and the second, hidden one
  };
  for (const Case& c : {Case{false, "Groceries", "Work"}, Case{true, "One", "Two"}}) {
    SCOPED_TRACE(c.renamed ? "renamed" : "named after the title");
    server.page("/tasks", "<h1>Home</h1>", "(3) Home tasks");
    second.page("/tasks", "<h1>Work</h1>", "Work");
    server.page("/elsewhere", "<h1>Today</h1>", "My Day");
    write_two_servers("1", c.renamed);
    run_app([&] {
      ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
      ASSERT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }));
      WebKitWebView* two = page_view("server:2");
      ASSERT_TRUE(run_until([&] { return title_is(view(), "(3) Home tasks"); }));
      ASSERT_TRUE(run_until([&] { return title_is(two, "Work"); }));
      if (!c.renamed) {
        EXPECT_TRUE(run_until([&] {
          return name_of("1") == "Home tasks" && name_of("2") == "Work";
        })) << servers_file();
        EXPECT_TRUE(run_until([&] {
          return lists_read(listed("Home tasks", server, false), listed("Work", second, false));
        })) << lists();
      }
      // A count that changes leaves the name alone; another title changes it.
      ASSERT_TRUE(js("document.title = '(4) Home tasks'; true").ok());
      ASSERT_TRUE(run_until([&] { return title_is(view(), "(4) Home tasks"); }));
      if (!c.renamed) {
        EXPECT_EQ(name_of("1"), "Home tasks");
      }
      ASSERT_TRUE(js("document.title = 'Groceries'; true").ok());
      ASSERT_TRUE(run_until([&] { return title_is(view(), "Groceries"); }));
      EXPECT_TRUE(run_until([&] { return name_of("1") == c.first && name_of("2") == c.second; }))
          << servers_file();
      EXPECT_TRUE(run_until([&] {
        return lists_read(listed(c.first, server, false), listed(c.second, second, false));
      })) << lists();
      // The server's other pages have titles of their own, which do not rename it.
      ASSERT_TRUE(js("location.href = '/elsewhere'; true").ok());
      ASSERT_TRUE(run_until([&] { return title_is(view(), "My Day"); }));
      run_until([] { return false; }, std::chrono::milliseconds(300));
      EXPECT_EQ(name_of("1"), c.first);
    });
    // The name was saved: the next start shows it before any page has a title.
    EXPECT_EQ(name_of("1"), c.first);
    EXPECT_EQ(name_of("2"), c.second);
  }
}

// A server that does not answer (at the start, or later) is marked in the lists while its
// page waits, and the mark goes once its tasks page is back. Neither the Connect page's title
// nor the error page's (which stands at the server's address) names the server meanwhile.
TEST_F(ServersTest, AServerThatDoesNotAnswerIsMarkedUntilItsPageIsBack) {
  struct Case {
    const char* name;
    bool answers_at_start;
  };
  for (const Case& c :
       {Case{"never answers at the start", false}, Case{"stops answering later", true}}) {
    SCOPED_TRACE(c.name);
    first_cookies.clear();
    second_cookies.clear();
    serve(server, "one", first_cookies);
    serve(second, "two", second_cookies);
    second.page("/api/health", "ok");
    if (!c.answers_at_start) second.never_answers("/tasks");
    write_two_servers("1", /*renamed=*/false);
    run_app([&] {
      ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
      // The other server's page comes once the open one is on screen.
      ASSERT_TRUE(run_until([&] { return page_view("server:2") != nullptr; }));
      WebKitWebView* two = page_view("server:2");
      if (c.answers_at_start) {
        ASSERT_TRUE(run_until([&] { return loaded(two, second); }));
        ASSERT_TRUE(run_until([&] { return name_of("2") == "Tasks"; })) << servers_file();
        EXPECT_TRUE(run_until([&] {
          return lists_read(listed("Tasks", server, false), listed("Tasks", second, false));
        })) << lists();
        second.stop();
        ASSERT_TRUE(run_js(two, "location.reload(); true").ok());
      }
      const std::string waiting = c.answers_at_start ? "Tasks" : "Two";
      // The first server, answering, is named after its page and has no mark.
      EXPECT_TRUE(run_until([&] {
        return lists_read(listed("Tasks", server, false), listed(waiting, second, true));
      })) << lists();
      // Still the name it had: "tarnwick", the waiting pages' title, is no server's.
      ASSERT_TRUE(run_until([&] { return title_is(two, "tarnwick"); }));
      EXPECT_EQ(name_of("2"), waiting);

      // The server answers again: the error page tries again by itself; on the Connect page
      // the person shows the server and presses Connect (Return, in its field).
      if (c.answers_at_start) {
        second.start();
      } else {
        second.answers_again("/tasks");
        ASSERT_TRUE(press(GDK_KEY_2, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
        ASSERT_TRUE(run_until([&] {
          return on_screen(two) &&
                 run_js(two, "document.activeElement && document.activeElement.id === 'server'")
                     .to_boolean();
        }));
        ASSERT_TRUE(press_key(GTK_WIDGET(two), GDK_KEY_Return));
      }
      EXPECT_TRUE(run_until([&] { return loaded(two, second); })) << webkit_web_view_get_uri(two);
      EXPECT_TRUE(run_until([&] {
        return lists_read(listed("Tasks", server, false), listed("Tasks", second, false));
      })) << lists();
    });
  }
}

TEST_F(ServersTest, AServerThatNeverAnswersHoldsNoOtherUp) {
  server.never_answers("/tasks");
  serve(second, "two", second_cookies);
  write_two_servers("1");
  run_app([&] {
    ASSERT_TRUE(run_until([&] { return server.was_requested("/tasks"); }));
    // The open server still waits; the other's page is there and loaded all the same.
    EXPECT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }));
    EXPECT_TRUE(webkit_web_view_is_loading(view()) || uri() != server.url("/tasks"));
  });
}

}  // namespace
// Add Server… in the primary menu opens the Connect page beside the open server; the person
// types the new address and Return, and the new server is added and shown, the first one kept
// as it was.
TEST_F(ServersTest, AddServerConnectsANewOneBesideTheOpenOne) {
  serve(server, "one", first_cookies);
  serve(second, "two", second_cookies);
  Reply healthy{200, "application/json", R"({"ok":true})", {}};
  second.route("/api/health", healthy);
  std::filesystem::remove(settings_dir() / "servers.json");
  write_server_file(R"({"server":")" + server.origin() + R"(/"})");
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    WebKitWebView* one = view();
    const double mark = js("mark").to_number();
    ASSERT_TRUE(choose_menu_entry(window_widget(), "Add Server\u2026"));
    WebKitWebView* adding = nullptr;
    ASSERT_TRUE(run_until([&] {
      adding = page_view("server:2");
      return on_screen(adding) &&
             run_js(adding, "document.activeElement && document.activeElement.id === 'server'")
                 .to_boolean();
    })) << "the Connect page for a new server did not show with its field";
    EXPECT_FALSE(on_screen(one));
    ASSERT_TRUE(type_text(GTK_WIDGET(adding), second.origin()));
    ASSERT_TRUE(run_until([&] {
      return run_js(adding, "document.getElementById('server').value").to_string() ==
             second.origin();
    }));
    ASSERT_TRUE(press_key(GTK_WIDGET(adding), GDK_KEY_Return));
    ASSERT_TRUE(run_until([&] { return loaded(adding, second); }))
        << run_js(adding, "location.href").to_string();
    EXPECT_TRUE(on_screen(adding));
    EXPECT_FALSE(on_screen(one));
    // The first server is still in the list and its page as it was.
    EXPECT_TRUE(loaded(one, server));
    EXPECT_EQ(run_js(one, "mark").to_number(), mark);
    const std::string list = servers_file();
    EXPECT_NE(list.find(server.origin()), std::string::npos) << list;
    EXPECT_NE(list.find(second.origin()), std::string::npos) << list;
    EXPECT_NE(list.find(R"("open": "2")"), std::string::npos) << list;
    EXPECT_NE(read_server_file().value_or("").find(second.origin()), std::string::npos);
  });
}

#ifdef TARNWICK_PROGRAM
// tarnwick --server hands its request to the running instance: a server of the list, by its
// name in any case or by its address, is shown as it was; an address not in the list opens the
// Connect page filled in with it, and nothing is added.
TEST_F(ServersTest, ALaunchWithServerShowsItInTheRunningInstance) {
  serve(server, "one", first_cookies);
  serve(second, "two", second_cookies);
  write_two_servers("1");
  const auto launch = [](std::vector<const char*> args) {
    Program program(Launch{{}, {}, std::move(args)});
    return program.wait() && program.status() == 0;
  };
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }));
    WebKitWebView* one = view();
    WebKitWebView* two = page_view("server:2");
    const double mark = run_js(two, "mark").to_number();

    ASSERT_TRUE(launch({"--server", "two"}));
    EXPECT_TRUE(run_until([&] { return on_screen(two) && !on_screen(one); }));
    EXPECT_EQ(run_js(two, "mark").to_number(), mark);

    const std::string first = server.origin();
    ASSERT_TRUE(launch({"--server", first.c_str()}));
    EXPECT_TRUE(run_until([&] { return on_screen(one) && !on_screen(two); }));

    ASSERT_TRUE(launch({"--server=127.0.0.1:9"}));
    WebKitWebView* adding = nullptr;
    EXPECT_TRUE(run_until([&] {
      adding = page_view("server:3");
      return on_screen(adding) &&
             run_js(adding, "(f => f ? f.value : '')(document.getElementById('server'))")
                     .to_string() == "127.0.0.1:9";
    })) << "the Connect page did not open filled in with the address";
    EXPECT_EQ(servers_file().find("127.0.0.1:9/"), std::string::npos) << servers_file();
  });
}
#endif

namespace {

// Rename and Remove act on the server shown, each after a question in a dialog, which the
// app names "rename-server" and "remove-server".

// Goes by the keyboard to the dialog's button `label` and presses it, as a person who does not
// reach for the mouse does.
void press_button(GtkWindow* dialog, const std::string& label) {
  GtkWidget* button = find_button(GTK_WIDGET(dialog), label);
  ASSERT_NE(button, nullptr) << "no button " << label;
  ASSERT_TRUE(run_until([dialog] { return gtk_window_get_focus(dialog) != nullptr; }));
  for (int tabs = 0; tabs < 4 && gtk_window_get_focus(dialog) != button; ++tabs) {
    GtkWidget* before = gtk_window_get_focus(dialog);
    ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_Tab));
    ASSERT_TRUE(run_until([dialog, before] { return gtk_window_get_focus(dialog) != before; }));
  }
  ASSERT_EQ(gtk_window_get_focus(dialog), button) << "Tab never reached " << label;
  ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_space));
}

TEST_F(ServersTest, RenameKeepsTheNameThePersonTyped) {
  serve(server, "one", first_cookies);
  serve(second, "two", second_cookies);
  write_two_servers("1", /*renamed=*/false);
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    // Named after its tasks page's title until the person names it.
    const std::string item = "Rename \u201cTasks\u201d\u2026";
    ASSERT_TRUE(run_until([&] { return find_menu_entry(window_widget(), item).has_value(); }));
    ASSERT_TRUE(choose_menu_entry(window_widget(), item));
    ASSERT_TRUE(run_until([] { return shown_window_named("rename-server") != nullptr; }));
    GtkWindow* dialog = shown_window_named("rename-server");
    // The field holds the name and has the keyboard; a blank name cannot be kept.
    ASSERT_TRUE(run_until([dialog] {
      GtkWidget* focus = gtk_window_get_focus(dialog);
      return focus && GTK_IS_EDITABLE(focus) && editable_text(focus) == "Tasks";
    }));
    ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_a, GDK_CONTROL_MASK));
    ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_BackSpace));
    ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_Return));
    EXPECT_NE(shown_window_named("rename-server"), nullptr) << "a blank name was taken";
    ASSERT_TRUE(type_text(GTK_WIDGET(dialog), "  Home  "));
    ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_Return));
    ASSERT_TRUE(run_until([] { return shown_window_named("rename-server") == nullptr; }));
    EXPECT_TRUE(run_until([&] {
      const std::string list = servers_file();
      return list.find(R"("name": "Home",)") != std::string::npos &&
             list.find(R"("renamed": true)") != std::string::npos;
    })) << servers_file();
    EXPECT_TRUE(find_menu_entry(window_widget(), "Rename \u201cHome\u201d\u2026").has_value());
    // The page's title no longer names it.
    ASSERT_TRUE(js("document.title = 'Tasks again'; true").ok());
    run_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_NE(servers_file().find(R"("name": "Home",)"), std::string::npos) << servers_file();
  });
}

// Removing the hidden server's page closes it and deletes its folders at once; the one that
// opened with the window stays in it without its web process, and its folders go at the next
// start. Either way, the other server keeps its sign-in and the removed one's kept certificate
// goes.
struct RemovalCase {
  const char* removed;  // the id of the server removed
  const char* name;
  bool deleted_at_once;
};

void PrintTo(const RemovalCase& c, std::ostream* out) { *out << "removing " << c.name; }

class ServerRemovalTest : public ServersTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(ServerRemovalTest, DeletesItsSessionAndKeepsTheOther) {
  const RemovalCase& c = GetParam();
  const bool first_removed = std::string(c.removed) == "1";
  TestServer& kept = first_removed ? second : server;
  serve(server, "one", first_cookies);
  serve(second, "two", second_cookies);
  write_two_servers("1");
  const std::string identifier = tarnwick::build_context().info.identifier;
  const std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / identifier;
  const std::filesystem::path removed_folder = data / "servers" / c.removed;
  const std::filesystem::path kept_folder = data / "servers" / (first_removed ? "2" : "1");
  const auto certificate = [](const TestServer& of) {
    auto address = url::parse(of.origin() + "/");
    return settings_dir() / tarnwick::client_certificate_file_name(
                                address->bare_hostname(), address->effective_port().value_or(0));
  };
  std::ofstream(certificate(server)) << "not a real one";
  std::ofstream(certificate(second)) << "not a real one";

  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(run_until([&] { return loaded(page_view("server:2"), second); }));
    WebKitWebView* kept_view = first_removed ? page_view("server:2") : view();
    const double mark = run_js(kept_view, "mark").to_number();
    if (!first_removed) {
      ASSERT_TRUE(press(GDK_KEY_2, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
      ASSERT_TRUE(run_until([&] { return on_screen(page_view("server:2")); }));
    }
    ASSERT_TRUE(std::filesystem::exists(removed_folder));
    const std::string item = std::string("Remove \u201c") + c.name + "\u201d\u2026";
    // How the window's own page ends, if it does (-1 while it runs).
    int main_page_ended = -1;
    const gulong ended_handler =
        g_signal_connect(view(), "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) { *static_cast<int*>(data) = reason; }),
                         &main_page_ended);

    // Cancel removes nothing.
    ASSERT_TRUE(choose_menu_entry(window_widget(), item));
    ASSERT_TRUE(run_until([] { return shown_window_named("remove-server") != nullptr; }));
    ASSERT_TRUE(press_key(GTK_WIDGET(shown_window_named("remove-server")), GDK_KEY_Escape));
    ASSERT_TRUE(run_until([] { return shown_window_named("remove-server") == nullptr; }));
    EXPECT_NE(servers_file().find(std::string(R"("id": ")") + c.removed), std::string::npos);

    ASSERT_TRUE(choose_menu_entry(window_widget(), item));
    ASSERT_TRUE(run_until([] { return shown_window_named("remove-server") != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(press_button(shown_window_named("remove-server"), "Remove"));
    ASSERT_TRUE(run_until([&] { return on_screen(kept_view); }))
        << "the window did not go on to the other server";
    EXPECT_EQ(run_js(kept_view, "mark").to_number(), mark) << "the other server's page reloaded";
    // Said in a toast over the page the window shows now.
    const std::string said = std::string("\u201c") + c.name + "\u201d removed";
    EXPECT_TRUE(run_until([&] {
      return find_widget(window_widget(), [&](GtkWidget* w) {
               return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) &&
                      said == gtk_label_get_text(GTK_LABEL(w));
             }) != nullptr;
    })) << "no toast "
        << said;
    EXPECT_TRUE(run_until([&] {
      return servers_file().find(std::string(R"("id": ")") + c.removed) == std::string::npos;
    })) << servers_file();
    EXPECT_NE(read_server_file().value_or("").find(kept.origin()), std::string::npos);
    EXPECT_FALSE(find_menu_entry(window_widget(), item).has_value());
    EXPECT_FALSE(std::filesystem::exists(certificate(first_removed ? server : second)));
    EXPECT_TRUE(std::filesystem::exists(certificate(kept)));
    if (c.deleted_at_once) {
      EXPECT_TRUE(run_until([&] { return !std::filesystem::exists(removed_folder); }));
      EXPECT_EQ(page_view(std::string("server:") + c.removed), nullptr);
    } else {
      // Its page's process has ended, by the app: nothing of the removed server runs on, and
      // nothing reloads it.
      EXPECT_TRUE(run_until([&] {
        return main_page_ended == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
      })) << main_page_ended;
      EXPECT_FALSE(
          run_until([&] { return first_cookies.size() > 1; }, std::chrono::milliseconds(500)))
          << "the removed server's page loaded again";
    }
    if (!first_removed) {
      EXPECT_EQ(main_page_ended, -1) << "the kept server's page ended";
    }
    g_signal_handler_disconnect(view(), ended_handler);
    EXPECT_TRUE(std::filesystem::exists(kept_folder));
  });
  first_cookies.clear();
  second_cookies.clear();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(kept.url("/tasks")));
    EXPECT_EQ(page_view(std::string("server:") + c.removed), nullptr);
  });
  EXPECT_FALSE(std::filesystem::exists(removed_folder));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(g_get_user_cache_dir()) / identifier /
                                       "servers" / c.removed));
  const std::vector<std::string>& kept_cookies = first_removed ? second_cookies : first_cookies;
  ASSERT_EQ(kept_cookies.size(), 1u);
  EXPECT_EQ(kept_cookies[0], first_removed ? "sid=two" : "sid=one");
  EXPECT_TRUE((first_removed ? first_cookies : second_cookies).empty());
}

INSTANTIATE_TEST_SUITE_P(Removal, ServerRemovalTest,
                         ::testing::Values(RemovalCase{"2", "Two", true},
                                           RemovalCase{"1", "One", false}),
                         [](const auto& info) {
                           return std::string(info.param.deleted_at_once ? "HiddenPage"
                                                                         : "PageOfTheWindow");
                         });

}  // namespace

}  // namespace e2e
