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

#include "connect_fixture.h"
#include "gtk_refs.h"

namespace e2e {
namespace {

using fw::gio::adopt_gref;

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
    EXPECT_TRUE(
        IsString(js("getComputedStyle(document.querySelector('.card')).visibility"), "visible"));
    // The card was hidden while the page decided, and shown after.
    ASSERT_TRUE(run_until([&] { return watch.events().size() >= 3; }));
    EXPECT_EQ(watch.events(), (std::vector<std::string>{"checking", "card hidden", "form"}));
  });
  EXPECT_FALSE(read_server_file().has_value());
}

// The address the page fills in is selected, so that what a person types replaces it; a
// click in the field places the cursor instead, to edit it.
TEST_F(ConnectTest, TypingOnAFirstStartReplacesThePrefilledAddress) {
  answer_health(200);
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    EXPECT_TRUE(IsBoolean(js("(f => f.selectionStart === 0 && f.selectionEnd === f.value.length)"
                             "(document.activeElement)"),
                          true));
    ASSERT_TRUE(type(server.origin()));
    ASSERT_TRUE(wait_for_field(server.origin()))
        << js("document.getElementById('server').value").describe();
    ASSERT_TRUE(press(GDK_KEY_Return));
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
  });
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

TEST_F(ConnectTest, AClickInThePrefilledAddressPlacesTheCursor) {
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(click_element("#server"));
    ASSERT_TRUE(wait_for_js(
        "(f => f.selectionStart === f.selectionEnd)(document.getElementById('server'))"));
    ASSERT_TRUE(type("/"));
    EXPECT_TRUE(wait_for_field("http://localhost:9876/"));
  });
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
    {"UpperCaseScheme", [](const TestServer& s) { return "HTTP" + s.origin().substr(4); },
     "/api/health"},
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
  const std::vector<std::string> expected = {
      "GET " + server.origin().substr(7) + GetParam().probed_path,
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
    ASSERT_TRUE(wait_for_js("document.readyState === 'complete'"));
    // The window asked for the tasks at once: the Connect page never loaded, so its card
    // was never visible, and there is nothing to go back to.
    EXPECT_TRUE(watch.events().empty());
    EXPECT_FALSE(webkit_web_view_can_go_back(view()));
  });
  // That request was the probe.
  EXPECT_EQ(health_requests(), probes_before);
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

// A saved server whose file the app did not write as it writes it goes through the Connect
// page, which probes it and saves it again.
TEST_F(ConnectTest, ASavedServerWrittenByHandIsProbedAndSavedAgain) {
  answer_health(200);
  write_server_file("{ \"server\": \"" + server.origin() + "/\" }\n");
  run_app([&] {
    StartWatcher watch(view());
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    // From its first moment to the navigation the Connect page kept "checking" on its body,
    // so the card was never visible.
    EXPECT_EQ(watch.events(), (std::vector<std::string>{"checking", "card hidden"}));
  });
  EXPECT_EQ(health_requests(), 1u);
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

// Any HTTP answer from the saved server means it is there: its tasks page, whatever its status.
class HealthAnswerTest : public ConnectTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(HealthAnswerTest, SavedServerThatAnswersIsOpened) {
  if (GetParam() != 404) {  // nothing routed is a 404
    Reply reply;
    reply.status = GetParam();
    reply.body = "<!doctype html><title>tasks</title><p>status " + std::to_string(GetParam());
    server.route("/tasks", reply);
  }
  write_server_file(saved_contents(server.origin()));
  run_app([&] {
    StartWatcher watch(view());
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_TRUE(wait_for_js("document.readyState === 'complete'"));
    EXPECT_TRUE(watch.events().empty());
    EXPECT_FALSE(on_connect_page());
  });
  EXPECT_FALSE(server.was_requested("/api/health"));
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
  server.never_answers("/tasks");
  server.never_answers("/api/health");
  write_server_file(saved_contents(server.origin()));
  run_app([&] {
    // The app gives up on the tasks after a time-out of a few seconds; the wait is generous.
    ASSERT_TRUE(wait_for_form());
    EXPECT_TRUE(server.was_requested("/tasks"));
    // The Connect page does not ask again what the app has just found out.
    EXPECT_FALSE(server.was_requested("/api/health"));
    EXPECT_EQ(uri(), "tarnwick://localhost/index.html");
    EXPECT_EQ(message(), "Couldn’t reach " + server.origin() + ". Is tarnwick running there?");
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), server.origin()));
    EXPECT_TRUE(IsString(js("document.activeElement.id"), "server"));
    EXPECT_TRUE(
        IsString(js("getComputedStyle(document.getElementById('msg')).color"), "rgb(196, 49, 75)"));
    EXPECT_TRUE(on_connect_page());
  });
  EXPECT_EQ(read_server_file(), saved_contents(server.origin()));
}

TEST_F(ConnectTest, SavedServerWhereNothingListensShowsTheFormAtOnce) {
  const std::string closed = TestServer::closed_port_url();
  write_server_file(saved_contents(closed));
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    EXPECT_EQ(message(), "Couldn’t reach " + closed + ". Is tarnwick running there?");
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), closed));
    EXPECT_TRUE(IsString(js("document.activeElement.id"), "server"));
  });
  EXPECT_EQ(read_server_file(), saved_contents(closed));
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

    ASSERT_NO_FATAL_FAILURE(click_element("#anyway"));
    // The window tries the tasks there (the policy lets it, the server being the saved one)
    // and the load fails because nothing listens: the app's error page stands there.
    EXPECT_TRUE(wait_for_uri(closed + "/tasks"));
    EXPECT_TRUE(
        wait_for_js("(document.getElementById('what') || {}).textContent === "
                    "'Nothing accepted the connection at " +
                    closed.substr(7) + ". tarnwick may be stopped or restarting.'"));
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
    ASSERT_EQ(probes, 0u);  // the window went to the saved server's tasks at once

    webkit_web_view_load_uri(view(), "tarnwick://localhost/index.html?change=1");
    ASSERT_TRUE(wait_for_form());
    EXPECT_EQ(uri(), "tarnwick://localhost/index.html?change=1");
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), server.origin()));
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(IsString(js("document.activeElement.id"), "server"));
    // A probe would have left before the form showed; one the page sent late would reach the
    // server before a request the page makes now.
    ASSERT_TRUE(settle_with_server());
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
  auto connection = adopt_gref(
      g_socket_client_connect_to_host(client.get(), "localhost", port, nullptr, nullptr));
  return static_cast<bool>(connection);
}

TEST_F(ConnectTest, ThisComputerChipFillsTheFieldAndConnects) {
  if (something_listens(9876)) GTEST_SKIP() << "something listens on localhost:9876 here";
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    // Empty the field first, so filling it shows.
    ASSERT_NO_FATAL_FAILURE(clear_field());
    // Every text the status line shows, in order.
    ASSERT_TRUE(js("window.shown = []; new MutationObserver(() => "
                   "shown.push(document.getElementById('msg').textContent))"
                   ".observe(document.getElementById('msg'), {childList: true, characterData: "
                   "true, subtree: true}); true")
                    .to_boolean());

    ASSERT_NO_FATAL_FAILURE(click_element(".chip[data-url='http://localhost:9876']"));
    const std::string nothing =
        "Nothing answered at http://localhost:9876. Is tarnwick running there?";
    ASSERT_TRUE(wait_for_message(nothing));
    EXPECT_TRUE(
        IsJson(js("shown"), Json::array({"Connecting to http://localhost:9876…", nothing})));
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
    // The window keeps to its minimum. Asked again while it settles, as a person drags on:
    // the first ask can come while the header bar's title is still wider than it ends up.
    ASSERT_TRUE(run_until([&] {
      gtk_window_set_default_size(GTK_WINDOW(window_widget()), 1, 1);
      return js("innerWidth").to_number() == 380;
    })) << js("innerWidth").describe();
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
    {"FileScheme", "file:///etc/hosts",
     "Nothing answered at file:///etc/hosts. Is tarnwick running there?",
     "The address must start with http:// or https://"},
    {"Empty", "", "Nothing answered at https://. Is tarnwick running there?",
     "That doesn't look like a web address."},
    {"NotAnAddress", "javascript:alert(1)",
     "Nothing answered at https://javascript:alert(1). Is tarnwick running there?",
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
    webkit_network_session_set_proxy_settings(webkit_web_view_get_network_session(view()),
                                              WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);

    ASSERT_TRUE(wait_for_form());
    // Even this machine's own server is out of the page's reach now.
    ASSERT_TRUE(
        IsBoolean(async_js("try { await fetch('" + server.url("/api/health") +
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

class BrokenSettingsTest : public ConnectTest,
                           public ::testing::WithParamInterface<BrokenSettings> {};

// The saved server answers, but saving it again on the way there fails: the settings broke
// after start-up had read them. Saving is what set_server does before it forwards, so this
// is the one way, from outside the app, that the forward is refused. (The file says it in
// its own way, so the Connect page confirms it: saved as the app writes it, the window would
// go to the tasks without saving anything.)
TEST_P(BrokenSettingsTest, ForwardToTheSavedServerRefusedShowsTheFormWithTheReason) {
  answer_health(200);
  write_server_file("{ \"server\": \"" + server.origin() + "/\" }\n");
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
    // The window stays here: nothing was set off that would reach the server after the page's
    // next request.
    ASSERT_TRUE(settle_with_server());
    EXPECT_FALSE(webkit_web_view_is_loading(view()));
    EXPECT_TRUE(on_connect_page()) << uri();
  });
  EXPECT_FALSE(server.was_requested("/tasks"));
}

INSTANTIATE_TEST_SUITE_P(Settings, BrokenSettingsTest, ::testing::ValuesIn(kBrokenSettings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
