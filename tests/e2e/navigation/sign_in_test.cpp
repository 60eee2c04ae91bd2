// Signing in away from the server: a gateway's login page on a second origin, an identity
// provider's link and pop-up flows, all inside the app; and what a page cannot get out of it:
// another site shown without the bar, the bridge, the Connect page.
#include <algorithm>

#include "gtk_refs.h"
#include "input.h"
#include "shell_fixture.h"
#include "widgets.h"

namespace e2e {
namespace {

using Host = TestServer::Host;

std::string cookie_value(const Request& request, const std::string& name) {
  const std::string key = name + "=";
  for (size_t at = 0; (at = request.cookie.find(key, at)) != std::string::npos; at += key.size())
    if (at == 0 || request.cookie[at - 1] == ' ' || request.cookie[at - 1] == ';') {
      const size_t end = request.cookie.find(';', at);
      return request.cookie.substr(
          at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
    }
  return {};
}

std::string form_field(const std::string& body, const std::string& name) {
  gchar* decoded = nullptr;
  GHashTable* fields = soup_form_decode(body.c_str());
  if (const char* value = static_cast<const char*>(g_hash_table_lookup(fields, name.c_str())))
    decoded = g_strdup(value);
  g_hash_table_unref(fields);
  std::string out = decoded ? decoded : "";
  g_free(decoded);
  return out;
}

Reply redirect(const std::string& to,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Location", to);
  return Reply{302, "text/plain", "", std::move(headers)};
}

Reply html(const std::string& body) {
  return Reply{200, "text/html; charset=utf-8", "<!doctype html>" + body, {}};
}

// Widgets of the app's windows.
GtkWidget* find_named(GtkWidget* widget, const char* name) {
  return find_widget(widget,
                     [name](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), name) == 0; });
}

template <class T>
T* find_child(GtkWidget* widget, GType type) {
  return reinterpret_cast<T*>(
      find_widget(widget, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); }));
}

class SignInTest : public ShellTest {
 protected:
  // Yet another site, where the provider's privacy page is.
  const std::string help_ = TestServer::closed_port_url() + "/privacy";
  // Cookies belong to the host, whatever the port: each test's server signs in with its own.
  const std::string session_ = "signed-in-" + std::to_string(g_random_int());

  // The server's login page, with the provider's authorization address for `redirect_uri`.
  std::string authorize_url(const std::string& redirect_uri,
                            const std::string& state = "s1") const {
    fw::gio::GChars encoded(g_uri_escape_string(redirect_uri.c_str(), nullptr, FALSE));
    return server.url("/oauth/authorize", Host::kSecond) +
           "?response_type=code&client_id=tarnwick&redirect_uri=" + encoded.get() +
           "&state=" + state;
  }

  // A server whose pages need a session cookie, which its /auth/callback sets for a code from
  // the provider on 127.0.0.2 (the provider asks for a name and a password first).
  void serve_provider() {
    server.page("/api/health", "ok");
    server.respond("/tasks", [this](const Request& request) {
      if (cookie_value(request, "session") == session_)
        return html("<title>Tasks</title><h1>Tasks</h1>");
      return redirect(server.url("/login"));
    });
    server.page("/login",
                "<style>a{display:block;font-size:30px;margin:8px}</style>"
                "<a id=sso href='" +
                    authorize_url(server.url("/auth/callback")) +
                    "'>Sign in with SSO</a>"
                    "<a id=foreign href='" +
                    authorize_url("http://127.0.0.3:1/cb") +
                    "'>Sign in elsewhere</a>"
                    "<button id=popup style='font-size:30px' onclick=\"window.open('" +
                    authorize_url(server.url("/auth/popup-done"), "p1") +
                    "', 'signin', 'width=420,height=560')\">Pop-up</button>"
                    "<script>addEventListener('message', e => { if (e.origin === location.origin) "
                    "window.code = e.data; });"
                    "</script>",
                "Login");
    server.respond("/oauth/authorize", [this](const Request& request) {
      return html(
          "<title>Provider</title><form method=post action='/oauth/approve'>"
          "<input name=user autofocus><input name=password type=password>"
          "<input type=hidden name=query value='" +
          request.query +
          "'>"
          "<button id=allow>Allow</button></form>"
          "<a id=help href='" +
          help_ + "' style='font-size:30px'>Privacy</a>");
    });
    server.respond("/oauth/approve", [](const Request& request) {
      if (form_field(request.body, "user") != "ada" ||
          form_field(request.body, "password") != "secret")
        return html("<p id=wrong>Wrong password</p>");
      std::string back, state;
      GHashTable* query = soup_form_decode(form_field(request.body, "query").c_str());
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(query, "redirect_uri"))) back = v;
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(query, "state"))) state = v;
      g_hash_table_unref(query);
      return redirect(back + "?code=c0de&state=" + state);
    });
    server.respond("/auth/callback", [this](const Request& request) {
      if (request.query.find("code=c0de") == std::string::npos) return html("<p>no code</p>");
      return redirect(server.url("/tasks"),
                      {{"Set-Cookie", "session=" + session_ + "; Path=/; Max-Age=3600"}});
    });
    server.page("/auth/popup-done",
                "<script>window.opener.postMessage(new "
                "URLSearchParams(location.search).get('code'), location.origin);"
                "window.close();</script>");
    write_server_file("{\"server\":\"" + server.url("/") + "\"}");
  }

  // The bar above the main window's page (or `window`'s): its sentence when shown, else "".
  static std::string bar_text(GtkWidget* window) {
    GtkWidget* bar = find_named(window, "tarnwick-notice-bar");
    if (!bar || !gtk_widget_get_visible(bar)) return {};
    GtkLabel* label = find_child<GtkLabel>(bar, GTK_TYPE_LABEL);
    return label ? gtk_label_get_text(label) : "";
  }
  std::string bar_text() const { return bar_text(window_widget()); }
  bool wait_bar(const std::string& text, GtkWidget* window = nullptr) {
    return run_until([&] { return bar_text(window ? window : window_widget()) == text; });
  }
  void press_cancel() {
    GtkWidget* bar = find_named(window_widget(), "tarnwick-notice-bar");
    ASSERT_TRUE(bar);
    GtkButton* button = find_child<GtkButton>(bar, GTK_TYPE_BUTTON);
    ASSERT_TRUE(button);
    EXPECT_STREQ(gtk_button_get_label(button), "Cancel");
    g_signal_emit_by_name(button, "clicked");
  }

  // What a page of another site must not have: the bridge, the page script's marks, the
  // app's replacements of the web's own objects.
  void expect_not_the_server() {
    EXPECT_TRUE(IsString(js("typeof window.__TARNWICK__"), "undefined"));
    EXPECT_TRUE(IsString(js("typeof window.tarnwickNative"), "undefined"));
    EXPECT_TRUE(IsString(js("typeof window.__BRINDLE_DESKTOP__"), "undefined"));
    EXPECT_TRUE(IsBoolean(
        js("Function.prototype.toString.call(window.open).includes('[native code]')"), true));
    EXPECT_TRUE(
        IsBoolean(js("typeof Notification === 'undefined' || "
                     "Function.prototype.toString.call(Notification).includes('[native code]')"),
                  true));
    EXPECT_TRUE(IsBoolean(js(kBridgeAnswers), false));
  }

  // Whether the bridge's isolated half answers its ping in this page (it does so at once),
  // handing over the node a page could send calls through.
  static constexpr const char* kBridgeAnswers =
      "(() => { let relay = null; addEventListener('__tarnwick_ready', e => { relay = "
      "e.relatedTarget || 'event'; });"
      " dispatchEvent(new CustomEvent('__tarnwick_ping')); return relay !== null; })()";

  void sign_in_on_provider_page(WebKitWebView* page) {
    ASSERT_TRUE(run_js(page,
                       "document.querySelector('[name=user]').value = 'ada';"
                       "document.querySelector('[name=password]').value = 'secret';"
                       "document.querySelector('form').submit(); true")
                    .ok());
  }
};

// A gateway in front of the server answers every page with its login form on another origin
// until its cookie is set; the person signs in there, in the window, and lands on the tasks.
TEST_F(SignInTest, AGatewaysLoginPageOnAnotherOriginSignsInInTheWindow) {
  server.page("/api/health", "ok");
  const std::string gate = server.url("/gate/login", Host::kSecond);
  server.respond("/tasks", [this, gate](const Request& request) {
    if (cookie_value(request, "gate") == session_)
      return html("<title>Tasks</title><h1>Tasks</h1>");
    return redirect(gate + "?rd=" + server.url("/tasks"));
  });
  server.respond("/gate/login", [this](const Request& request) {
    if (request.method == "POST") {
      if (form_field(request.body, "password") != "secret")
        return html("<p id=wrong>Try again</p>");
      return redirect(server.url("/gate/return?ticket=t1"));
    }
    return html(
        "<title>Gateway</title><form method=post action='/gate/login'><input name=user><input "
        "name=password "
        "type=password>"
        "<button>Sign in</button></form>");
  });
  server.respond("/gate/return", [this](const Request& request) {
    if (request.query != "ticket=t1") return html("<p>bad ticket</p>");
    return redirect(server.url("/tasks"), {{"Set-Cookie", "gate=" + session_ + "; Path=/"}});
  });
  write_server_file("{\"server\":\"" + server.url("/") + "\"}");

  run_app([&] {
    ASSERT_TRUE(wait_for_uri(gate + "?rd=" + server.url("/tasks"))) << uri();
    EXPECT_TRUE(wait_bar("Signing in at 127.0.0.2"));
    expect_not_the_server();
    // The bar is the window's, above the page, not something the page drew.
    GtkWidget* bar = find_named(window_widget(), "tarnwick-notice-bar");
    ASSERT_TRUE(bar);
    graphene_rect_t bar_box, view_box;
    // A bar just shown has its size from the window's next layout, not before.
    EXPECT_TRUE(run_until([&] {
      return gtk_widget_compute_bounds(bar, window_widget(), &bar_box) && bar_box.size.height > 0;
    }));
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(view()), window_widget(), &view_box));
    EXPECT_LE(bar_box.origin.y + bar_box.size.height, view_box.origin.y);

    // A wrong password stays on the gateway, in the window.
    ASSERT_TRUE(js("document.querySelector('[name=user]').value = 'ada';"
                   "document.querySelector('[name=password]').value = 'wrong'; "
                   "document.forms[0].submit(); true")
                    .ok());
    ASSERT_TRUE(wait_for_js("document.getElementById('wrong') !== null"));
    EXPECT_EQ(uri(), gate);
    EXPECT_EQ(bar_text(), "Signing in at 127.0.0.2");

    ASSERT_TRUE(load(gate));
    mark_page();
    ASSERT_TRUE(js("document.querySelector('[name=user]').value = 'ada';"
                   "document.querySelector('[name=password]').value = 'secret'; "
                   "document.forms[0].submit(); true")
                    .ok());
    ASSERT_TRUE(wait_for_uri(tasks_url())) << uri();
    EXPECT_TRUE(wait_bar(""));
    // Back on the server: the page script and the bridge are there again.
    EXPECT_TRUE(IsBoolean(js("window.__BRINDLE_DESKTOP__"), true));
    EXPECT_TRUE(IsBoolean(js(kBridgeAnswers), true));
    EXPECT_TRUE(Recorded({}));
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

TEST_F(SignInTest, TheServersSsoLinkSignsInThroughTheProviderInTheWindow) {
  serve_provider();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/login"))) << uri();
    EXPECT_EQ(bar_text(), "");
    click_element("#sso");
    ASSERT_TRUE(wait_for_uri([](const std::string& at) {
      return at.find("/oauth/authorize?") != std::string::npos;
    })) << uri();
    EXPECT_TRUE(wait_bar("Signing in at 127.0.0.2"));
    expect_not_the_server();
    // The provider's help page is another site: it goes to the browser, the form stays.
    const std::string provider = uri();
    mark_page();
    const std::string help = js("document.getElementById('help').href").to_string();
    EXPECT_EQ(help, help_);
    click_element("#help");
    EXPECT_TRUE(Recorded({help}));
    EXPECT_TRUE(kept(provider));
    sign_in_on_provider_page(view());
    ASSERT_TRUE(wait_for_uri(tasks_url())) << uri();
    EXPECT_TRUE(wait_bar(""));
    EXPECT_TRUE(IsBoolean(js("window.__BRINDLE_DESKTOP__"), true));
    EXPECT_EQ(UrlRecorder::opened().size(), 1u);
  });
  // The provider's cookies and the server's session last like the server's own.
  UrlRecorder::clear();
  run_app([&] { EXPECT_TRUE(wait_for_uri(tasks_url())) << uri(); });
}

// Sign-ins in the app's pop-up, opened from the server's login page.
class SignInPopUpTest : public SignInTest {
 protected:
  // Opens the sign-in pop-up from the server's login page and waits for the provider's page.
  void open_popup() {
    ASSERT_TRUE(wait_for_uri(server.url("/login"))) << uri();
    GtkWidget* main = window_widget();
    click_element("#popup");
    ASSERT_TRUE(run_until([&] { return toplevel_count() == 2; }));
    fw::gio::GUnique<GList> all(gtk_window_list_toplevels());
    for (GList* l = all.get(); l; l = l->next)
      if (GTK_WIDGET(l->data) != main &&
          find_child<WebKitWebView>(GTK_WIDGET(l->data), WEBKIT_TYPE_WEB_VIEW))
        popup = GTK_WINDOW(l->data);
    ASSERT_TRUE(popup);
    page = find_child<WebKitWebView>(GTK_WIDGET(popup), WEBKIT_TYPE_WEB_VIEW);
    ASSERT_TRUE(run_until([&] {
      const char* at = webkit_web_view_get_uri(page);
      return at && std::string(at).find("/oauth/authorize?") != std::string::npos &&
             !webkit_web_view_is_loading(page);
    }));
    ASSERT_TRUE(wait_bar("Signing in at 127.0.0.2", GTK_WIDGET(popup)));
    ASSERT_TRUE(run_until([&] { return gtk_window_is_active(popup); }))
        << "the pop-up never got the keyboard";
  }
  // Types the name, Tab, the password and Return into the pop-up, as a person would.
  void type_name_and_password() {
    ASSERT_TRUE(type_text(GTK_WIDGET(popup), "ada"));
    ASSERT_TRUE(press_key(GTK_WIDGET(popup), GDK_KEY_Tab));
    ASSERT_TRUE(type_text(GTK_WIDGET(popup), "secret"));
    (void)run_until([] { return false; }, std::chrono::milliseconds(500));
    fprintf(stderr, "VALUES %s\n",
            run_js(page,
                   "document.querySelector('[name=user]').value + '/' + "
                   "document.querySelector('[name=password]').value")
                .to_string()
                .c_str());
    ASSERT_TRUE(press_key(GTK_WIDGET(popup), GDK_KEY_Return));
  }
  GtkButton* cancel_button() const {
    GtkWidget* bar = find_named(GTK_WIDGET(popup), "tarnwick-notice-bar");
    return bar ? find_child<GtkButton>(bar, GTK_TYPE_BUTTON) : nullptr;
  }

  GtkWindow* popup = nullptr;
  WebKitWebView* page = nullptr;
};

TEST_F(SignInPopUpTest, ASignInPopUpHandsTheCodeToItsOpenerAndCloses) {
  serve_provider();
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(open_popup());
    // The detour is the server's: the pop-up is in its opener's web session, whose cookies
    // are that server's alone.
    WebKitNetworkSession* session = webkit_web_view_get_network_session(view());
    EXPECT_EQ(webkit_web_view_get_network_session(page), session);
    const char* folder = webkit_website_data_manager_get_base_data_directory(
        webkit_network_session_get_website_data_manager(session));
    EXPECT_TRUE(folder && std::string(folder).ends_with("/servers/1")) << (folder ? folder : "");
    // Small, as the page asked: the window below its header bar has the size the page gave
    // window.open, and the sign-in bar takes its strip of it.
    EXPECT_TRUE(run_until([&] {
      return run_js(page, "innerWidth === 420 && innerHeight <= 560 && innerHeight > 480")
          .to_boolean();
    })) << run_js(page, "innerWidth + 'x' + innerHeight").describe();
    EXPECT_TRUE(IsString(run_js(page, "typeof window.__TARNWICK__"), "undefined"));
    EXPECT_TRUE(IsBoolean(run_js(page, "window.opener !== null"), true));

    sign_in_on_provider_page(page);
    EXPECT_TRUE(wait_for_js("window.code === 'c0de'"));
    EXPECT_TRUE(run_until([&] { return toplevel_count() == 1; }));
    EXPECT_EQ(uri(), server.url("/login"));
    EXPECT_TRUE(Recorded({}));
  });
}

// The pop-up that just opened takes the person's typing: the provider's page focuses its
// name field, and the keys go there, not to the bar's Cancel button.

TEST_F(SignInPopUpTest, ThePersonTypesIntoThePopUpThatJustOpened) {
  serve_provider();
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(open_popup());
    ASSERT_NO_FATAL_FAILURE(type_name_and_password());
    EXPECT_TRUE(wait_for_js("window.code === 'c0de'"));
    EXPECT_TRUE(run_until([&] { return toplevel_count() == 1; }));
  });
}

// The keyboard is on the bar's button; the page then moves the focus to its name field (a
// next step of the sign-in would), and the keys follow it there. (The button gets the focus
// from GTK here, not by a Tab out of the page: what the page does with a Tab is its own
// affair.)
TEST_F(SignInPopUpTest, TheKeyboardFollowsThePageToItsField) {
  serve_provider();
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(open_popup());
    GtkButton* cancel = cancel_button();
    ASSERT_TRUE(cancel);
    gtk_widget_grab_focus(GTK_WIDGET(cancel));
    ASSERT_EQ(gtk_window_get_focus(popup), GTK_WIDGET(cancel));
    ASSERT_TRUE(run_js(page,
                       "document.activeElement.blur(); "
                       "setTimeout(() => document.querySelector('[name=user]').focus(), 100); true")
                    .ok());
    ASSERT_TRUE(run_until([&] { return gtk_window_get_focus(popup) == GTK_WIDGET(page); }));
    // The web process learns of the focus a moment later; a person types after that.
    ASSERT_TRUE(run_until([&] {
      return run_js(page, "document.hasFocus() && document.activeElement.name === 'user'")
          .to_boolean();
    }));
    ASSERT_NO_FATAL_FAILURE(type_name_and_password());
    EXPECT_TRUE(wait_for_js("window.code === 'c0de'"));
  });
}

// Escape cancels the sign-in, unless the page takes the key for itself.
class EscapeInPopUpTest : public SignInPopUpTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EscapeInPopUpTest, CancelsUnlessThePageTakesIt) {
  const bool page_takes_it = GetParam();
  serve_provider();
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(open_popup());
    if (page_takes_it) {
      ASSERT_TRUE(run_js(page,
                         "window.keys = []; addEventListener('keydown', e => { keys.push(e.key); "
                         "if (e.key === 'Escape') e.preventDefault(); }); true")
                      .ok());
    }
    ASSERT_TRUE(press_key(GTK_WIDGET(popup), GDK_KEY_Escape));
    if (page_takes_it) {
      // Keys reach the page in order: once it has the next one, whatever Escape did is done.
      ASSERT_TRUE(press_key(GTK_WIDGET(popup), GDK_KEY_x));
      ASSERT_TRUE(run_until([&] { return run_js(page, "keys.join()").to_string() == "Escape,x"; }));
      EXPECT_EQ(toplevel_count(), 2u);
      // The bar's own button still cancels.
      g_signal_emit_by_name(cancel_button(), "clicked");
    }
    EXPECT_TRUE(run_until([&] { return toplevel_count() == 1; }));
    EXPECT_EQ(uri(), server.url("/login"));
  });
}

INSTANTIATE_TEST_SUITE_P(Escape, EscapeInPopUpTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ThePageTakesIt" : "ThePageLeavesIt");
});

// Every other window.open still goes to the browser, the server's own pages included.
TEST_F(SignInTest, OtherNewWindowsGoToTheBrowser) {
  serve_provider();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/login"))) << uri();
    const std::string foreign = authorize_url("http://127.0.0.3:1/cb");
    ASSERT_TRUE(js("window.open('" + foreign + "'); window.open('/tasks'); true").ok());
    EXPECT_TRUE(Recorded({foreign, server.url("/tasks")}));
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

TEST_F(SignInTest, AnAuthorizationThatReturnsElsewhereGoesToTheBrowser) {
  serve_provider();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/login"))) << uri();
    mark_page();
    click_element("#foreign");
    EXPECT_TRUE(Recorded({authorize_url("http://127.0.0.3:1/cb")}));
    EXPECT_TRUE(kept(server.url("/login")));
    EXPECT_EQ(bar_text(), "");
  });
}

// A page of the server cannot use a redirect to show another site as if it were the server:
// the bar names it, and the site gets nothing of the server's. In a frame it is refused.
TEST_F(SignInTest, AServerRedirectElsewhereAlwaysShowsTheBar) {
  serve_and_save();
  const std::string away = server.url("/elsewhere", Host::kSecond);
  server.page("/elsewhere", "<p>elsewhere</p>");
  server.route("/bounce", Reply{302, "text/plain", "", {{"Location", away}}});
  // The page's own script sends its frame to the redirect once the frame has loaded: no
  // click that would let the frame's address go to the browser.
  server.page("/framed",
              "<iframe id=f src='/tasks' onload=\"if (!this.dataset.sent) { this.dataset.sent = 1; "
              "this.src = '/bounce'; }\"></iframe>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/framed")));
    mark_page();
    ASSERT_TRUE(wait_asked(away));
    EXPECT_TRUE(kept(server.url("/framed")));
    EXPECT_EQ(bar_text(), "");
    EXPECT_TRUE(IsBoolean(js("document.getElementById('f').contentDocument !== null"), true));

    ASSERT_TRUE(js("location.assign('/bounce'); true").ok());
    ASSERT_TRUE(wait_for_uri(away)) << uri();
    EXPECT_EQ(bar_text(), "Signing in at 127.0.0.2");
    expect_not_the_server();
    EXPECT_TRUE(Recorded({}));
  });
}

// What a provider's page tries: the app's own pages, the bridge.
TEST_F(SignInTest, AProviderPageGetsNoneOfTheAppsRights) {
  serve_provider();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/login"))) << uri();
    click_element("#sso");
    ASSERT_TRUE(wait_for_uri(
        [](const std::string& at) { return at.find("/oauth/authorize?") != std::string::npos; }));
    const std::string provider = uri();
    mark_page();
    struct Attempt {
      std::string script;
      std::string address;  // what it asks the window to go to
    };
    const std::string connect = connect_page + "?change=1&try=";
    const Attempt attempts[] = {
        {"location.assign('" + connect + "1')", connect + "1"},
        {"window.open('" + connect + "2')", connect + "2"},
        {"(() => { const f = document.createElement('form'); f.method = 'post'; f.action = '" +
             connect + "3'; document.body.append(f); f.submit(); })()",
         connect + "3"},
        {"location.assign('" + server.url("/bounce-home") + "')", connect + "4"},
    };
    server.route("/bounce-home", Reply{302, "text/plain", "", {{"Location", connect + "4"}}});
    for (const Attempt& attempt : attempts) {
      SCOPED_TRACE(attempt.script);
      ASSERT_TRUE(js(attempt.script + "; true").ok());
      ASSERT_TRUE(wait_asked(attempt.address));
      EXPECT_TRUE(kept(provider));
    }
    expect_not_the_server();
    EXPECT_EQ(toplevel_count(), 1u);
    EXPECT_TRUE(Recorded({}));
  });
}

// A provider that never sends the person back: Cancel takes the window to the tasks page.
TEST_F(SignInTest, CancelLeavesADetourThatNeverReturns) {
  serve_and_save();
  server.route("/sso",
               Reply{302, "text/plain", "", {{"Location", server.url("/loop", Host::kSecond)}}});
  server.respond("/loop", [this](const Request&) {
    return redirect(server.url("/loop-again", Host::kSecond));
  });
  server.respond("/loop-again",
                 [this](const Request&) { return redirect(server.url("/loop", Host::kSecond)); });
  run_on_server([&] {
    ASSERT_TRUE(js("location.assign('/sso'); true").ok());
    ASSERT_TRUE(wait_bar("Signing in at 127.0.0.2"));
    ASSERT_TRUE(run_until([&] { return server.times_requested("/loop") >= 3; }));
    press_cancel();
    ASSERT_TRUE(wait_for_uri(tasks_url())) << uri();
    EXPECT_TRUE(wait_bar(""));
    EXPECT_TRUE(IsBoolean(js("window.__BRINDLE_DESKTOP__"), true));
    EXPECT_TRUE(Recorded({}));
  });
}

}  // namespace
}  // namespace e2e
