// Finding and remembering the server, end to end: the real app starts on its Connect page,
// probes a real server on loopback, saves the address in server.json and forwards the
// window there; or shows the form with what went wrong.
#include <gio/gio.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app_fixture.h"
#include "framework/gtk/gref.h"

namespace e2e {
namespace {

using fw::gtk::adopt_gref;
using fw::gtk::GChars;
using fw::gtk::GRef;
using fw::gtk::GUnique;

constexpr char kConnectPrefix[] = "tarnwick://localhost/index.html";

// Start-up of the Connect page seen from inside it, from its first moment: a script placed
// in the page before it loads reports through a message handler whether the body still
// carries "checking" (the class that keeps the card hidden) and what the card's visibility
// is once the document is parsed. Messages arrive even when the page navigates away right
// after, because postMessage hands them over at once.
class StartWatcher {
 public:
  // Must be made before the main loop first runs after setup, while the first load of the
  // Connect page is still waiting for the page's bytes (the app serves them from its own
  // main loop), so the script is in place for that very document.
  explicit StartWatcher(WebKitWebView* view) : manager_(webkit_web_view_get_user_content_manager(view)) {
    webkit_user_content_manager_register_script_message_handler(manager_, kHandler);
    signal_ = g_signal_connect(manager_, "script-message-received::connectWatch", G_CALLBACK(on_message), this);
    script_ = adopt_gref(webkit_user_script_new(kSource, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                nullptr));
    webkit_user_content_manager_add_script(manager_, script_.get());
  }
  ~StartWatcher() {
    webkit_user_content_manager_remove_script(manager_, script_.get());
    g_signal_handler_disconnect(manager_, signal_);
    webkit_user_content_manager_unregister_script_message_handler(manager_, kHandler);
  }
  StartWatcher(const StartWatcher&) = delete;
  StartWatcher& operator=(const StartWatcher&) = delete;

  const std::vector<std::string>& events() const { return events_; }

 private:
  static constexpr char kHandler[] = "connectWatch";
  static constexpr char kSource[] = R"js(
(() => {
  if (location.origin !== 'tarnwick://localhost') return;
  const post = (text) => window.webkit.messageHandlers.connectWatch.postMessage(text);
  let last = null;
  const look = () => {
    if (!document.body) return;
    const now = document.body.classList.contains('checking') ? 'checking' : 'form';
    if (now !== last) { last = now; post(now); }
  };
  new MutationObserver(look).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['class']});
  document.addEventListener('DOMContentLoaded', () => {
    look();
    post('card ' + getComputedStyle(document.querySelector('.card')).visibility);
  });
})();
)js";

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    GChars text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    static_cast<StartWatcher*>(self)->events_.emplace_back(text.get());
  }

  WebKitUserContentManager* manager_;
  GRef<WebKitUserScript> script_;
  gulong signal_ = 0;
  std::vector<std::string> events_;
};

// Main-frame loads that failed, with the address and the error.
class LoadFailures {
 public:
  explicit LoadFailures(WebKitWebView* view) : view_(view) {
    signal_ = g_signal_connect(view, "load-failed", G_CALLBACK(on_failed), this);
  }
  ~LoadFailures() { g_signal_handler_disconnect(view_, signal_); }
  LoadFailures(const LoadFailures&) = delete;
  LoadFailures& operator=(const LoadFailures&) = delete;

  struct Failure {
    std::string uri;
    std::string error;
    bool refused;
  };
  const std::vector<Failure>& failures() const { return failures_; }

 private:
  static gboolean on_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    static_cast<LoadFailures*>(self)->failures_.push_back(
        {uri, error->message, g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) != 0});
    return FALSE;  // WebKit shows its error page as it would for a person
  }

  WebKitWebView* view_;
  gulong signal_ = 0;
  std::vector<Failure> failures_;
};

class ConnectTest : public AppTest {
 protected:
  void SetUp() override {
    clear_settings();
    server.page("/tasks", "<h1>Tasks</h1>", "Tasks");
  }
  void TearDown() override { clear_settings(); }

  // Tests of one process share its folders; each starts as a first start.
  static void clear_settings() {
    std::error_code ignored;
    std::filesystem::remove_all(settings_dir(), ignored);
  }

  // What set_server writes for a server at `origin` (no trailing slash): compact JSON of
  // the address with its root path, no final newline.
  static std::string saved_contents(const std::string& origin) { return "{\"server\":\"" + origin + "/\"}"; }

  void answer_health(unsigned status) {
    Reply reply;
    reply.status = status;
    reply.content_type = "application/json";
    reply.body = R"({"ok":true})";
    server.route("/api/health", reply);
  }

  bool on_connect_page() const { return uri().rfind(kConnectPrefix, 0) == 0; }

  // The Connect page has finished deciding and shows its form.
  bool wait_for_form() {
    return wait_for_uri([](const std::string& u) { return u.rfind(kConnectPrefix, 0) == 0; }) &&
           wait_for_js("!document.body.classList.contains('checking')");
  }

  std::string message() const { return js("document.getElementById('msg').textContent").to_string(); }
  bool message_is_error() const { return js("document.getElementById('msg').classList.contains('error')").to_boolean(); }
  bool wait_for_message(const std::string& text, std::chrono::milliseconds timeout = kWait) {
    return run_until([&] { return message() == text; }, timeout);
  }

  size_t health_requests() const {
    const auto log = server.requests();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
      return line.size() >= 11 && line.compare(line.size() - 11, 11, "/api/health") == 0;
    }));
  }

  // Clicks the middle of the element `selector`, as a person would, and waits until the
  // page has seen the click: WebKit hands mouse and key events over in separate queues, so
  // a key pressed at once could be handled before the click.
  void click_element(const std::string& selector) {
    const Json box = js("(() => { const e = document.querySelector(\"" + selector +
                        "\"); window.clickSeen = false; e.addEventListener('click', () => { clickSeen = true; }, "
                        "{once: true, capture: true}); const r = e.getBoundingClientRect(); "
                        "return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                         .to_json();
    ASSERT_TRUE(box.is_array()) << "no element " << selector;
    click(GTK_WIDGET(view()), box[0].get<double>(), box[1].get<double>());
    ASSERT_TRUE(wait_for_js("window.clickSeen")) << "the page saw no click on " << selector;
  }

  // Types `text` key by key as on the keyboard in use: characters on a key's shifted level
  // (':' and '(' on a US keyboard, capitals) are typed with Shift held on that key.
  ::testing::AssertionResult type(const std::string& text) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(view())));
    for (char c : text) {
      const guint keyval = gdk_unicode_to_keyval(static_cast<guchar>(c));
      GdkKeymapKey* keys = nullptr;
      gint count = 0;
      const bool found = gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count);
      GUnique<GdkKeymapKey> owned(keys);
      if (!found || count == 0) return ::testing::AssertionFailure() << "no key types '" << c << "'";
      guint key = keyval;
      GdkModifierType modifiers = GdkModifierType(0);
      if (std::none_of(keys, keys + count, [](const GdkKeymapKey& k) { return k.level == 0; })) {
        GdkKeymapKey plain = keys[0];
        plain.level = 0;
        key = gdk_keymap_lookup_key(keymap, &plain);
        modifiers = GDK_SHIFT_MASK;
      }
      auto pressed = press(key, modifiers);
      if (!pressed) return pressed;
    }
    return ::testing::AssertionSuccess();
  }

  // Clicks into the address field and empties it with Ctrl+A and Backspace.
  void clear_field() {
    ASSERT_NO_FATAL_FAILURE(click_element("#server"));
    ASSERT_TRUE(IsString(js("document.activeElement.id"), "server"));
    ASSERT_TRUE(press(GDK_KEY_a, GDK_CONTROL_MASK));
    ASSERT_TRUE(wait_for_js("(f => f.selectionStart === 0 && f.selectionEnd === f.value.length)"
                            "(document.getElementById('server'))"));
    ASSERT_TRUE(press(GDK_KEY_BackSpace));
    ASSERT_TRUE(wait_for_field(""));
  }

  bool wait_for_field(const std::string& value) {
    return run_until([&] { return js("document.getElementById('server').value").to_string() == value; });
  }

  // Clicks into the address field, empties it, types `text` and presses Return, as a person
  // would.
  void enter_address(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(clear_field());
    ASSERT_TRUE(type(text));
    // WebKit hands key events to the page one at a time; they arrive in a moment.
    ASSERT_TRUE(wait_for_field(text)) << js("document.getElementById('server').value").describe();
    ASSERT_TRUE(press(GDK_KEY_Return));
  }
};

// The first start: no server.json, so nothing to forward to.
TEST_F(ConnectTest, FirstStartShowsTheFormWithThisComputersAddress) {
  run_app([&] {
    StartWatcher watch(view());
    ASSERT_TRUE(wait_for_form());
    EXPECT_EQ(uri(), kConnectPrefix);
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), "http://localhost:9876"));
    EXPECT_TRUE(IsString(js("document.getElementById('msg').textContent"), ""));
    EXPECT_FALSE(message_is_error());
    EXPECT_TRUE(IsString(js("document.activeElement.id"), "server"));
    EXPECT_TRUE(IsBoolean(js("document.getElementById('anyway').hidden"), true));
    EXPECT_TRUE(IsBoolean(js("document.getElementById('go').disabled"), false));
    EXPECT_TRUE(IsString(js("getComputedStyle(document.querySelector('.card')).visibility"), "visible"));
    // The card was hidden while the page decided, and shown after.
    ASSERT_TRUE(run_until([&] { return watch.events().size() >= 3; }));
    EXPECT_EQ(watch.events(), (std::vector<std::string>{"checking", "card hidden", "form"}));
  });
  EXPECT_FALSE(read_server_file().has_value());
}

// The ways people type the same server; each ends in the same saved address.
struct TypedAddress {
  const char* name;
  std::string (*typed)(const TestServer&);
  const char* probed_path;  // where the page looks for an answer
};
void PrintTo(const TypedAddress& c, std::ostream* out) { *out << c.name; }

const TypedAddress kTypedAddresses[] = {
    {"Origin", [](const TestServer& s) { return s.origin(); }, "/api/health"},
    {"TrailingSlash", [](const TestServer& s) { return s.origin() + "/"; }, "/api/health"},
    {"NoScheme", [](const TestServer& s) { return s.origin().substr(7); }, "/api/health"},
    {"UpperCaseScheme", [](const TestServer& s) { return "HTTP" + s.origin().substr(4); }, "/api/health"},
    {"Spaces", [](const TestServer& s) { return "  " + s.origin() + "  "; }, "/api/health"},
    // Nothing is routed below /app, so that probe gets a 404: an answer all the same.
    {"WithPath", [](const TestServer& s) { return s.origin() + "/app/"; }, "/app/api/health"},
};

class TypedAddressTest : public ConnectTest, public ::testing::WithParamInterface<TypedAddress> {};

TEST_P(TypedAddressTest, ReturnProbesSavesAndOpensTheTasks) {
  answer_health(200);
  const std::string typed = GetParam().typed(server);
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(typed));
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    EXPECT_TRUE(IsString(js("document.title"), "Tasks"));
  });
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
  // The probe came first, then the window went to the tasks.
  const auto log = server.requests();
  const std::vector<std::string> expected = {"GET " + server.origin().substr(7) + GetParam().probed_path,
                                             "GET " + server.origin().substr(7) + "/tasks"};
  EXPECT_EQ(log, expected);
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedAddressTest, ::testing::ValuesIn(kTypedAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, TheNextStartGoesStraightToTheSavedServerWithoutShowingTheCard) {
  answer_health(200);
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(server.origin()));
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
  });
  ASSERT_EQ(read_server_file(), saved_contents(server.origin()));
  const size_t probes_before = health_requests();

  run_app([&] {
    StartWatcher watch(view());
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    // From its first moment to the navigation the Connect page kept "checking" on its body,
    // so the card was never visible.
    EXPECT_EQ(watch.events(), (std::vector<std::string>{"checking", "card hidden"}));
  });
  EXPECT_EQ(health_requests(), probes_before + 1);
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

// Any HTTP answer from the health address means a server is there.
class HealthAnswerTest : public ConnectTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(HealthAnswerTest, SavedServerThatAnswersIsOpened) {
  if (GetParam() != 404) answer_health(GetParam());  // nothing routed is a 404
  write_server_file(saved_contents(server.origin()));
  run_app([&] {
    StartWatcher watch(view());
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    EXPECT_EQ(watch.events(), (std::vector<std::string>{"checking", "card hidden"}));
  });
  EXPECT_TRUE(server.was_requested("/api/health"));
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

TEST_P(HealthAnswerTest, TypedServerThatAnswersIsOpened) {
  if (GetParam() != 404) answer_health(GetParam());
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(server.origin()));
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
  });
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

INSTANTIATE_TEST_SUITE_P(Health, HealthAnswerTest, ::testing::Values(200u, 404u, 500u, 503u),
                         [](const auto& info) { return "Status" + std::to_string(info.param); });

TEST_F(ConnectTest, SavedServerThatNeverAnswersShowsTheFormWithTheSavedAddress) {
  server.never_answers("/api/health");
  write_server_file(saved_contents(server.origin()));
  run_app([&] {
    // The page gives up after its own time-out of a few seconds; the wait is generous.
    ASSERT_TRUE(wait_for_form());
    EXPECT_TRUE(server.was_requested("/api/health"));
    EXPECT_EQ(message(), "Couldn’t reach " + server.origin() + ". Is tarnwick running there?");
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), server.origin()));
    EXPECT_TRUE(IsString(js("document.activeElement.id"), "server"));
    EXPECT_TRUE(IsString(js("getComputedStyle(document.getElementById('msg')).color"), "rgb(196, 49, 75)"));
    EXPECT_TRUE(on_connect_page());
  });
  EXPECT_FALSE(server.was_requested("/tasks"));
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

TEST_F(ConnectTest, OpenItAnywaySavesAnAddressWhereNothingAnswersAndGoesThere) {
  const std::string closed = TestServer::closed_port_url();
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(closed));
    ASSERT_TRUE(wait_for_message("Nothing answered at " + closed + ". Is tarnwick running there?"));
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsBoolean(js("document.getElementById('anyway').hidden"), false));
    EXPECT_TRUE(IsBoolean(js("document.getElementById('go').disabled"), false));
    EXPECT_FALSE(read_server_file().has_value());

    LoadFailures loads(view());
    ASSERT_NO_FATAL_FAILURE(click_element("#anyway"));
    // The window tries the tasks there (the policy lets it, the server being the saved one)
    // and the load fails because nothing listens.
    ASSERT_TRUE(run_until([&] { return !loads.failures().empty(); }));
    EXPECT_EQ(loads.failures()[0].uri, closed + "/tasks");
    EXPECT_TRUE(loads.failures()[0].refused) << loads.failures()[0].error;
    EXPECT_TRUE(wait_for_uri(closed + "/tasks"));
  });
  EXPECT_EQ(read_server_file(), saved_contents(closed));
  EXPECT_TRUE(UrlRecorder::opened().empty());
}

TEST_F(ConnectTest, ChangeQueryShowsTheSavedAddressWithoutProbingAndConnectsElsewhere) {
  answer_health(200);
  write_server_file(saved_contents(server.origin()));
  const std::string other = server.origin(TestServer::Host::kSecond);
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    const size_t probes = health_requests();
    ASSERT_EQ(probes, 1u);

    webkit_web_view_load_uri(view(), "tarnwick://localhost/index.html?change=1");
    ASSERT_TRUE(wait_for_form());
    EXPECT_EQ(uri(), "tarnwick://localhost/index.html?change=1");
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), server.origin()));
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(IsString(js("document.activeElement.id"), "server"));
    // A probe would have been answered before the form showed; give a late one time anyway.
    run_until([] { return false; }, 500ms);
    EXPECT_EQ(health_requests(), probes);

    // Changing to the other server saves it, and the policy lets the window go there.
    ASSERT_NO_FATAL_FAILURE(enter_address(other));
    ASSERT_TRUE(wait_for_uri(other + "/tasks"));
  });
  EXPECT_EQ(read_server_file(), saved_contents(other));
  EXPECT_TRUE(UrlRecorder::opened().empty());
}

// Whether anything accepts connections on `port` of this machine's loopback.
bool something_listens(guint16 port) {
  auto client = adopt_gref(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), 5);
  auto connection =
      adopt_gref(g_socket_client_connect_to_host(client.get(), "localhost", port, nullptr, nullptr));
  return static_cast<bool>(connection);
}

TEST_F(ConnectTest, ThisComputerChipFillsTheFieldAndConnects) {
  if (something_listens(9876)) GTEST_SKIP() << "something listens on localhost:9876 here";
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    // Empty the field first, so filling it shows.
    ASSERT_NO_FATAL_FAILURE(clear_field());
    // Every text the status line shows, in order.
    ASSERT_TRUE(js("window.shown = []; new MutationObserver(() => shown.push(document.getElementById('msg').textContent))"
                   ".observe(document.getElementById('msg'), {childList: true, characterData: true, subtree: true}); true")
                    .to_boolean());

    ASSERT_NO_FATAL_FAILURE(click_element(".chip[data-url='http://localhost:9876']"));
    const std::string nothing = "Nothing answered at http://localhost:9876. Is tarnwick running there?";
    ASSERT_TRUE(wait_for_message(nothing));
    EXPECT_TRUE(IsJson(js("shown"), Json::array({"Connecting to http://localhost:9876…", nothing})));
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), "http://localhost:9876"));
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsBoolean(js("document.getElementById('anyway').hidden"), false));
    EXPECT_TRUE(on_connect_page());
  });
  EXPECT_FALSE(read_server_file().has_value());
}

// The smallest window the app allows still shows what went wrong, and the address it is
// about, without scrolling by hand.
class SmallestWindowTest : public ConnectTest {
 protected:
  void shrink_window() {
    gtk_window_resize(GTK_WINDOW(window_widget()), 1, 1);  // the window keeps to its minimum
    ASSERT_TRUE(run_until([&] { return js("innerWidth").to_number() == 380; })) << js("innerWidth").describe();
  }
  ::testing::AssertionResult in_view(const std::string& selector) {
    const Json box = js("(() => { const r = document.querySelector('" + selector +
                        "').getBoundingClientRect(); return [r.top, r.bottom, innerHeight]; })()")
                         .to_json();
    if (!box.is_array()) return ::testing::AssertionFailure() << "no element " << selector;
    if (box[0].get<double>() >= 0 && box[1].get<double>() <= box[2].get<double>())
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << selector << " spans " << box[0] << " to " << box[1]
                                         << " of a view " << box[2] << " high";
  }
};

TEST_F(SmallestWindowTest, NothingAnsweredAfterConnect) {
  const std::string closed = TestServer::closed_port_url();
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(shrink_window());
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(closed));
    ASSERT_TRUE(wait_for_message("Nothing answered at " + closed + ". Is tarnwick running there?"));
    ASSERT_TRUE(wait_for_js("!document.getElementById('anyway').hidden"));
    EXPECT_TRUE(in_view("#msg"));
    EXPECT_TRUE(in_view("#anyway"));
    EXPECT_TRUE(in_view("#server"));
  });
}

// Addresses the page cannot reach and the app will not save, and what each shows.
struct Rejection {
  const char* name;
  const char* typed;
  const char* unreachable;  // after Return
  const char* rejected;     // after "Open it anyway"
};
void PrintTo(const Rejection& c, std::ostream* out) { *out << c.name; }

const Rejection kRejections[] = {
    {"OtherScheme", "ftp://host", "Nothing answered at ftp://host. Is tarnwick running there?",
     "The address must start with http:// or https://"},
    {"FileScheme", "file:///etc/hosts", "Nothing answered at file:///etc/hosts. Is tarnwick running there?",
     "The address must start with http:// or https://"},
    {"Empty", "", "Nothing answered at https://. Is tarnwick running there?", "That doesn't look like a web address."},
    {"NotAnAddress", "javascript:alert(1)", "Nothing answered at https://javascript:alert(1). Is tarnwick running there?",
     "That doesn't look like a web address."},
};

class RejectionTest : public ConnectTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(RejectionTest, ShownAsTheyAre) {
  const Rejection& c = GetParam();
  run_app([&] {
    // The empty field probes "https://api/health", a host name the machine would look up;
    // a proxy on loopback where nothing listens keeps every request of the page on this
    // machine and fails it just as an unknown host would.
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(TestServer::closed_port_url().c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_view_get_website_data_manager(view()),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);

    ASSERT_TRUE(wait_for_form());
    // Even this machine's own server is out of the page's reach now.
    ASSERT_TRUE(IsBoolean(async_js("try { await fetch('" + server.url("/api/health") +
                                   "', {mode: 'no-cors'}); return true; } catch (e) { return false; }"),
                          false));
    ASSERT_NO_FATAL_FAILURE(enter_address(c.typed));
    ASSERT_TRUE(wait_for_message(c.unreachable)) << message();
    EXPECT_TRUE(message_is_error());

    ASSERT_NO_FATAL_FAILURE(click_element("#anyway"));
    ASSERT_TRUE(wait_for_message(c.rejected)) << message();
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsBoolean(js("document.getElementById('go').disabled"), false));
    EXPECT_TRUE(on_connect_page());
  });
  EXPECT_FALSE(read_server_file().has_value());
  EXPECT_TRUE(UrlRecorder::opened().empty());
}

INSTANTIATE_TEST_SUITE_P(Typed, RejectionTest, ::testing::ValuesIn(kRejections),
                         [](const auto& info) { return std::string(info.param.name); });

// Settings that cannot be written, and the system's text for it.
struct BrokenSettings {
  const char* name;
  void (*apply)(const std::filesystem::path& settings);
  const char* error;
};
void PrintTo(const BrokenSettings& c, std::ostream* out) { *out << c.name; }

const BrokenSettings kBrokenSettings[] = {
    {"FolderIsAFile",
     [](const std::filesystem::path& settings) {
       std::filesystem::remove_all(settings);
       std::ofstream(settings) << "not a folder";
     },
     "Not a directory (os error 20)"},
    {"ServerFileIsAFolder",
     [](const std::filesystem::path& settings) {
       std::filesystem::remove_all(settings / "server.json");
       std::filesystem::create_directories(settings / "server.json");
     },
     "Is a directory (os error 21)"},
};

class BrokenSettingsTest : public ConnectTest, public ::testing::WithParamInterface<BrokenSettings> {};

// The saved server answers, but saving it again on the way there fails: the settings broke
// after start-up had read them. Saving is what set_server does before it forwards, so this
// is the one way, from outside the app, that the forward is refused.
TEST_P(BrokenSettingsTest, ForwardToTheSavedServerRefusedShowsTheFormWithTheReason) {
  answer_health(200);
  write_server_file(saved_contents(server.origin()));
  run_app([&] {
    // Start-up has read server.json; the page has not asked for anything yet (it is served
    // from this very main loop, which has not run since).
    GetParam().apply(settings_dir());
    ASSERT_TRUE(wait_for_form());
    EXPECT_TRUE(server.was_requested("/api/health"));
    EXPECT_EQ(message(), GetParam().error);
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), server.origin()));
    EXPECT_TRUE(IsString(js("document.activeElement.id"), "server"));
    EXPECT_TRUE(on_connect_page());
  });
  EXPECT_FALSE(server.was_requested("/tasks"));
}

TEST_P(BrokenSettingsTest, ConnectingIsRefusedWithTheSystemsText) {
  answer_health(200);
  std::filesystem::create_directories(settings_dir().parent_path());
  GetParam().apply(settings_dir());
  run_app([&] {
    // server.json cannot be read either: a first start.
    ASSERT_TRUE(wait_for_form());
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), "http://localhost:9876"));
    ASSERT_NO_FATAL_FAILURE(enter_address(server.origin()));
    ASSERT_TRUE(wait_for_message(GetParam().error)) << message();
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(server.was_requested("/api/health"));
    EXPECT_TRUE(IsBoolean(js("document.getElementById('go').disabled"), false));
    // The window stays here.
    run_until([] { return false; }, 500ms);
    EXPECT_TRUE(on_connect_page()) << uri();
  });
  EXPECT_FALSE(server.was_requested("/tasks"));
}

INSTANTIATE_TEST_SUITE_P(Settings, BrokenSettingsTest, ::testing::ValuesIn(kBrokenSettings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
