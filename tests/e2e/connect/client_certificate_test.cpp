// A server behind mutual TLS: it requires a client certificate in the handshake. The person
// picks the PKCS#12 file in the system's file dialog (typing its path after Ctrl+L) and types
// its passphrase; the app keeps both for that server. The certificate authority, the client
// certificate and its PKCS#12 file are made by openssl when the tests run. The test session
// runs the Secret Service of a GNOME desktop (gnome-keyring, its login keyring unlocked), so a
// later launch finds the passphrase there and asks nothing.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include <adwaita.h>

#include "connect_fixture.h"
#include "framework/menu.h"
#include "shell/menu.h"
#include "tls_certificate.h"
#include "widgets.h"

namespace e2e {
namespace {

constexpr char kPassphrase[] = "correct-horse";

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The visible dialog of the app that `matches`, or null.
GtkWindow* find_dialog(const std::function<bool(GtkWindow*)>& matches) {
  for (GtkWindow* window : app_windows())
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && matches(window)) return window;
  return nullptr;
}

GtkWindow* file_dialog() {
  return find_dialog([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}
GtkWindow* passphrase_dialog() { return shown_window_named("client-certificate-passphrase"); }

// The passphrase dialog's sentence under its heading.
std::string prompt_of(GtkWindow* dialog) {
  const char* body = ADW_IS_MESSAGE_DIALOG(dialog)
                         ? adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(dialog))
                         : nullptr;
  return body ? body : "";
}

// The text field `window`'s keyboard is in (GTK 4 focuses the text inside an entry), or null.
GtkWidget* focused_field(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  return focus && GTK_IS_EDITABLE(focus) && gtk_widget_get_mapped(focus) ? focus : nullptr;
}

// Whether the keyboard is in the passphrase field of `dialog`, which holds `text`.
bool passphrase_field_holds(GtkWindow* dialog, const std::string& text) {
  GtkWidget* field = focused_field(dialog);
  return field && gtk_widget_get_ancestor(field, GTK_TYPE_PASSWORD_ENTRY) &&
         editable_text(field) == text;
}

// How many items the Secret Service of the session bus holds for `server` ("host:port"), asked
// over a connection of its own, so that nothing of the app's main loop runs meanwhile; -1 when
// the service does not answer.
int stored_secrets(const std::string& server) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return -1;
  auto bus = fw::gio::adopt_gref(g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus) return -1;
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "server", server.c_str());
  auto reply = fw::gio::adopt_gref(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attributes),
      G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  if (!reply) return -1;
  GVariant* unlocked = nullptr;
  GVariant* locked = nullptr;
  g_variant_get(reply.get(), "(@ao@ao)", &unlocked, &locked);
  const int count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  return count;
}

class ClientCertificateTest : public ConnectTest {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    const auto folder = settings_dir().parent_path() / "test-client-certificates";
    make_self_signed_certificate(server_certificate, folder, "tarnwick-mtls");
    make_client_certificate(client, folder, kPassphrase);
    tls = std::make_unique<TestServer>(server_certificate.certificate);
    tls->page("/tasks", "<h1>Tasks</h1>", "Tasks");
    Reply health;
    health.content_type = "application/json";
    health.body = R"({"ok":true})";
    tls->route("/api/health", health);
    tls->require_client_certificate(client.ca_file.string());
    // The server's own certificate is trusted already (as the person would have done on the
    // Connect page), so what is left is the client certificate.
    write_server_file(saved_contents(tls->origin()));
    pin_server_certificate();
  }

  void pin_server_certificate() {
    const std::string port = tls->origin().substr(tls->origin().rfind(':') + 1);
    const nlohmann::json pin = {{"host", "127.0.0.1"},
                                {"port", static_cast<unsigned>(std::stoul(port))},
                                {"sha256", server_certificate.sha256},
                                {"certificate", read_file(server_certificate.certificate_file)}};
    std::ofstream(settings_dir() / "trusted-certificates.json")
        << nlohmann::json{{"certificates", {pin}}}.dump();
  }

  // "host:port" of the server, as the app keys its passphrase.
  std::string server_key() const {
    return "127.0.0.1:" + tls->origin().substr(tls->origin().rfind(':') + 1);
  }

  std::filesystem::path kept_file() const {
    const std::string port = tls->origin().substr(tls->origin().rfind(':') + 1);
    return settings_dir() / ("client-certificate-127.0.0.1-" + port + ".p12");
  }

  // Types the PKCS#12 file's path into the file dialog after Ctrl+L, and Return.
  void choose_file_by_typed_path() {
    ASSERT_TRUE(run_until([] { return file_dialog() != nullptr; }))
        << "no file dialog; the page says: " << message();
    GtkWindow* dialog = file_dialog();
    ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_l, GDK_CONTROL_MASK));
    // Ctrl+L puts the keyboard in the dialog's location field, once it is on screen.
    ASSERT_TRUE(run_until([dialog] { return focused_field(dialog) != nullptr; }))
        << "no location field";
    const std::string path = client.pkcs12_file.string();
    ASSERT_TRUE(type_text(GTK_WIDGET(dialog), path));
    // The field the keys went to.
    auto typed = [dialog] { return editable_text(focused_field(dialog)); };
    ASSERT_TRUE(run_until([&] { return typed().rfind(path, 0) == 0; }))
        << "the location field holds " << typed();
    // GTK's file dialog reads the typed folder in the background, and a Return that comes
    // before it has done so is lost (a Return while the completion list is open only closes
    // the list). A person presses Return again, and so does the test.
    for (int attempt = 0; attempt < 5 && file_dialog(); ++attempt) {
      ASSERT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_Return));
      run_until([] { return file_dialog() == nullptr; }, std::chrono::seconds(1));
    }
    ASSERT_EQ(file_dialog(), nullptr) << "the file dialog stayed, with " << typed();
  }

  // Waits for the passphrase dialog, checks that its field has the keyboard, types and
  // presses Return. Gives the dialog's prompt.
  std::string enter_passphrase(const std::string& passphrase) {
    std::string prompt;
    EXPECT_TRUE(run_until([] { return passphrase_dialog() != nullptr; })) << "no passphrase dialog";
    GtkWindow* dialog = passphrase_dialog();
    if (!dialog) return prompt;
    prompt = prompt_of(dialog);
    EXPECT_TRUE(passphrase_field_holds(dialog, "")) << "the passphrase field is not focused";
    EXPECT_TRUE(type_text(GTK_WIDGET(dialog), passphrase));
    EXPECT_TRUE(press_key(GTK_WIDGET(dialog), GDK_KEY_Return));
    EXPECT_TRUE(run_until([dialog] { return passphrase_dialog() != dialog; }))
        << "the dialog stayed";
    return prompt;
  }

  // Cancelled, the page that stands for the tasks says so.
  ::testing::AssertionResult wait_for_none_chosen() {
    if (wait_for_js("document.body.innerText.includes("
                    "'The server asks for a client certificate, and none was chosen.')"))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the page says: " << js("document.body.innerText").to_string();
  }

  TestCertificate server_certificate;
  TestClientCertificate client;
  std::unique_ptr<TestServer> tls;
};

TEST_F(ClientCertificateTest, ChosenOnceWithAWrongPassphraseAskedAgainThenKeptForTheNextLaunch) {
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(choose_file_by_typed_path());
    const std::string first = enter_passphrase("not-it");
    EXPECT_EQ(first.find("does not open"), std::string::npos) << first;
    const std::string again = enter_passphrase(kPassphrase);
    EXPECT_NE(again.find("That passphrase does not open the certificate."), std::string::npos)
        << again;
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")))
        << js("location.href + ': ' + document.body.innerText").to_string();
    EXPECT_TRUE(IsString(js("document.title"), "Tasks"));
  });
  // The file is kept beside the settings, readable by its owner only, and no passphrase is.
  ASSERT_TRUE(std::filesystem::exists(kept_file()));
  EXPECT_EQ(read_file(kept_file()), read_file(client.pkcs12_file));
  struct stat facts {};
  ASSERT_EQ(stat(kept_file().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(settings_dir())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file(entry.path()).find(kPassphrase), std::string::npos) << entry.path();
    }
  }

  // Next launch: nothing is asked. The launch before quit as soon as the tasks had loaded,
  // with the passphrase's store into the keyring started moments before, so the keyring has
  // it only because the app waited for that store before it ended.
  std::filesystem::remove(client.pkcs12_file);  // only the kept copy is left to use
  run_app([&] {
    bool asked = false;
    const bool loaded = run_until([&] {
      asked = asked || file_dialog() != nullptr || passphrase_dialog() != nullptr;
      return !asked && uri() == tls->url("/tasks") && !webkit_web_view_is_loading(view());
    });
    ASSERT_FALSE(asked) << "asked again; the passphrase did not reach the keyring";
    ASSERT_TRUE(loaded) << js("location.href + ': ' + document.body.innerText").to_string();
    // A reload asks nothing either.
    ASSERT_TRUE(js("location.reload(), true").ok());
    ASSERT_TRUE(
        wait_for_js("document.readyState === 'complete' && "
                    "performance.getEntriesByType('navigation')[0].type === 'reload'"));
    EXPECT_EQ(passphrase_dialog(), nullptr);
    EXPECT_EQ(file_dialog(), nullptr);
  });
}

// WebKit opens the connection a load needs ahead of the load, and drops it when that has
// taken 10 s, without a word to the request the app is answering. A person easily takes longer
// to find the file and type its passphrase. The engine's timer is a real one, so the test
// really waits as that person would, and then answers.
TEST_F(ClientCertificateTest, ChosenSlowerThanTheEnginesConnectionLimitTheTasksStillLoad) {
  const auto look_for = [](std::chrono::seconds how_long) {
    run_until([] { return false; }, how_long);
  };
  run_app([&] {
    ASSERT_TRUE(run_until([] { return file_dialog() != nullptr; }));
    look_for(7s);
    ASSERT_NO_FATAL_FAILURE(choose_file_by_typed_path());
    ASSERT_TRUE(run_until([] { return passphrase_dialog() != nullptr; }));
    look_for(7s);
    // The engine has long given up on the first load; the window shows nothing of that.
    const std::string shown = js("document.body ? document.body.innerText : ''").to_string();
    EXPECT_EQ(shown.find("cancelled"), std::string::npos) << shown;
    enter_passphrase(kPassphrase);
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")))
        << js("location.href + ': ' + document.body.innerText").to_string();
    EXPECT_TRUE(IsString(js("document.title"), "Tasks"));
    EXPECT_EQ(passphrase_dialog(), nullptr);
    EXPECT_EQ(file_dialog(), nullptr);
  });
}

// Quit right after the passphrase is confirmed: the keyring gets it all the same, and the
// next launch asks nothing. The test confirms the dialog and quits (the action behind Ctrl+Q)
// in one go, with no turn of the main loop in between, the quickest a person could be: the
// session's keyring stores within milliseconds, faster than the tasks arrive, so a later Quit
// could not show a store that was cut short.
TEST_F(ClientCertificateTest, QuitAtOnceAfterThePassphraseTheKeyringStillGetsIt) {
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(choose_file_by_typed_path());
    ASSERT_TRUE(run_until([] { return passphrase_dialog() != nullptr; }));
    GtkWindow* dialog = passphrase_dialog();
    ASSERT_TRUE(type_text(GTK_WIDGET(dialog), kPassphrase));
    ASSERT_TRUE(run_until([dialog] { return passphrase_field_holds(dialog, kPassphrase); }));
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), "ok");
    g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "quit", nullptr);
  });
  EXPECT_EQ(stored_secrets(server_key()), 1) << "the passphrase did not reach the keyring";
  run_app([&] {
    bool asked = false;
    const bool loaded = run_until([&] {
      asked = asked || file_dialog() != nullptr || passphrase_dialog() != nullptr;
      return !asked && uri() == tls->url("/tasks") && !webkit_web_view_is_loading(view());
    });
    EXPECT_FALSE(asked) << "asked again";
    EXPECT_TRUE(loaded) << js("location.href + ': ' + document.body.innerText").to_string();
  });
}

TEST_F(ClientCertificateTest, CancelSaysNoneWasChosenAndChoosingAgainAsksAgain) {
  run_app([&] {
    ASSERT_TRUE(run_until([] { return file_dialog() != nullptr; }));
    ASSERT_TRUE(press_key(GTK_WIDGET(file_dialog()), GDK_KEY_Escape));
    ASSERT_TRUE(wait_for_none_chosen());
    EXPECT_TRUE(
        IsString(js("document.getElementById('again').textContent"), "Choose a Certificate\u2026"));
    EXPECT_FALSE(std::filesystem::exists(kept_file()));

    // Its button asks the server again, and the dialogs come with it.
    ASSERT_TRUE(js("document.getElementById('again').click(), true").ok());
    ASSERT_NO_FATAL_FAILURE(choose_file_by_typed_path());
    enter_passphrase(kPassphrase);
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")));
  });
  EXPECT_TRUE(std::filesystem::exists(kept_file()));
}

TEST_F(ClientCertificateTest, ForgetRemovesTheKeptCertificateSoTheNextLaunchAsksForAFile) {
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(choose_file_by_typed_path());
    enter_passphrase(kPassphrase);
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")))
        << js("location.href + ': ' + document.body.innerText").to_string();
    ASSERT_TRUE(std::filesystem::exists(kept_file()));
    tarnwick::handle_menu_event(app(), fw::MenuEvent{"forget_client_certificate", std::nullopt});
    EXPECT_FALSE(std::filesystem::exists(kept_file()));
  });
  run_app([&] {
    ASSERT_TRUE(
        run_until([] { return file_dialog() != nullptr || passphrase_dialog() != nullptr; }));
    ASSERT_NE(file_dialog(), nullptr) << "asked for the passphrase of a forgotten file";
    // Chosen again to the end, so that no handshake is left waiting on the person when the
    // test's server stops.
    ASSERT_NO_FATAL_FAILURE(choose_file_by_typed_path());
    enter_passphrase(kPassphrase);
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")));
  });
}

// The bus a connection is on, by the bus's own id.
std::string bus_id_of(GDBusConnection* connection) {
  auto reply = fw::gio::adopt_gref(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  const char* id = nullptr;
  if (reply) g_variant_get(reply.get(), "(&s)", &id);
  return id ? id : "";
}

// A Secret Service of the test's own: gnome-keyring on a private session bus, which every part
// of this process that talks to the session bus uses (it is named before anything connects).
// Its login keyring is made by a first daemon that unlocks it, as a login does; a daemon
// started again without the password finds it locked and prompts for it when an item is
// wanted, as after a login that does not unlock the keyring. Nobody answers that prompt here.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(const std::filesystem::path& folder) : folder_(folder) {
    for (const char* sub : {"data", "home", "runtime"})
      std::filesystem::create_directories(folder_ / sub);
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    const char* bus_argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    auto bus_launcher = fw::gio::adopt_gref(g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    // What the bus starts by activation (the accessibility bus, asked for by the app's web
    // views) keeps its sockets here: in the session's runtime folder it would take the place
    // of the session's own, and remove them when it ends.
    g_subprocess_launcher_setenv(bus_launcher.get(), "XDG_RUNTIME_DIR",
                                 (folder_ / "runtime").c_str(), TRUE);
    bus_ = fw::gio::adopt_gref(g_subprocess_launcher_spawnv(bus_launcher.get(), bus_argv, nullptr));
    if (!bus_) return;
    auto lines =
        fw::gio::adopt_gref(g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_.get())));
    fw::gio::GChars line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    if (!line) return;
    address_ = line.get();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    connection_ = fw::gio::adopt_gref(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }
  ~PrivateKeyring() {
    stop_daemon();
    if (bus_) {
      g_subprocess_send_signal(bus_.get(), SIGTERM);
      g_subprocess_wait(bus_.get(), nullptr, nullptr);
    }
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Starts the daemon, with its login keyring unlocked by a password on its input, or locked;
  // true once it owns the Secret Service's name.
  bool start_daemon(bool unlocked) {
    if (!connection_) return false;
    auto launcher = fw::gio::adopt_gref(g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                         G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_setenv(launcher.get(), "XDG_DATA_HOME", (folder_ / "data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "HOME", (folder_ / "home").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(),
                                 TRUE);
    std::vector<const char*> argv = {"gnome-keyring-daemon", "--foreground",
                                     "--components=secrets"};
    if (unlocked) argv.push_back("--unlock");
    argv.push_back(nullptr);
    daemon_ =
        fw::gio::adopt_gref(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), nullptr));
    if (!daemon_) return false;
    GOutputStream* input = g_subprocess_get_stdin_pipe(daemon_.get());
    if (unlocked) (void)g_output_stream_write_all(input, "login", 5, nullptr, nullptr, nullptr);
    (void)g_output_stream_close(input, nullptr, nullptr);
    return wait_for_owner(true);
  }

  void stop_daemon() {
    if (!daemon_) return;
    g_subprocess_send_signal(daemon_.get(), SIGTERM);
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
    daemon_.reset();
    (void)wait_for_owner(false);
  }

  std::string bus_id() const { return connection_ ? bus_id_of(connection_.get()) : std::string(); }

  // Stores `secret` for `attributes` in the default keyring, as a client of the Secret Service
  // does (the secret travels in the clear: the service offers that for clients on the same
  // machine); true when it is there.
  bool store(const std::vector<std::pair<std::string, std::string>>& attributes,
             const std::string& secret) {
    auto session = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                        g_variant_new("(sv)", "plain", g_variant_new_string("")));
    auto collection = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "ReadAlias", g_variant_new("(s)", "default"));
    if (!session || !collection) return false;
    const char* session_path = nullptr;
    const char* collection_path = nullptr;
    g_variant_get(session.get(), "(v&o)", nullptr, &session_path);
    g_variant_get(collection.get(), "(&o)", &collection_path);
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes)
      g_variant_builder_add(&names, "{ss}", name.c_str(), value.c_str());
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string("stored by the test"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          g_variant_builder_end(&names));
    GVariant* value =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
    GVariant* no_parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    auto item = call(collection_path, "org.freedesktop.Secret.Collection", "CreateItem",
                     g_variant_new("(a{sv}(o@ay@ays)b)", &properties, session_path, no_parameters,
                                   value, "text/plain", TRUE));
    return item != nullptr;
  }

  // Whether the keyring that stores go to is locked, as the service itself says.
  bool default_keyring_locked() const {
    auto reply = fw::gio::adopt_gref(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const bool locked = g_variant_get_boolean(boxed);
    g_variant_unref(boxed);
    return locked;
  }

 private:
  fw::gio::GRef<GVariant> call(const char* path, const char* interface, const char* method,
                               GVariant* parameters) const {
    return fw::gio::adopt_gref(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.secrets", path, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  }

  bool has_owner() const {
    auto reply = fw::gio::adopt_gref(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }
  // The daemon takes or leaves its name on its own time: the loop runs meanwhile.
  bool wait_for_owner(bool owned) const {
    return run_until([&] { return has_owner() == owned; }, std::chrono::seconds(10));
  }

  std::filesystem::path folder_;
  fw::gio::GRef<GSubprocess> bus_;
  fw::gio::GRef<GSubprocess> daemon_;
  fw::gio::GRef<GDBusConnection> connection_;
  std::string address_;
};

class LockedKeyringTest : public ClientCertificateTest {
 protected:
  void SetUp() override {
    keyring = std::make_unique<PrivateKeyring>(scratch_dir() / "private-keyring");
    // Only a process that has not talked to the session bus yet takes the private one.
    if (!on_the_private_bus()) GTEST_SKIP() << "run this test in a process of its own";
    ClientCertificateTest::SetUp();
    // What an earlier launch left: the kept file, and its passphrase in the login keyring,
    // which the daemon then finds locked when it starts again.
    ASSERT_TRUE(keyring->start_daemon(/*unlocked=*/true)) << "gnome-keyring did not start";
    ASSERT_TRUE(keyring->store(
        {{"xdg:schema", "app.tarnwick.desktop.ClientCertificate"}, {"server", server_key()}},
        kPassphrase));
    ASSERT_EQ(stored_secrets(server_key()), 1);
    keyring->stop_daemon();
    ASSERT_TRUE(keyring->start_daemon(/*unlocked=*/false));
    ASSERT_TRUE(keyring->default_keyring_locked());
    std::filesystem::copy_file(client.pkcs12_file, kept_file());
    std::filesystem::permissions(
        kept_file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  void TearDown() override {
    ClientCertificateTest::TearDown();
    keyring.reset();
  }

  // Whether the process's session bus (the one the app uses) is the private one.
  bool on_the_private_bus() const {
    auto shared = fw::gio::adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    return shared && !keyring->bus_id().empty() && keyring->bus_id() == bus_id_of(shared.get());
  }

  std::unique_ptr<PrivateKeyring> keyring;
};

// The login keyring is locked and nobody is at its unlock prompt: the app gives up on it after
// a few seconds and asks the person, whose keys reach the passphrase dialog (not the prompt),
// and the store that meets the prompt again holds neither the app nor its Quit for good.
TEST_F(LockedKeyringTest, NobodyAtItsPromptThePersonIsAskedAndQuitEnds) {
  run_app([&] {
    bool file_dialog_seen = false;
    ASSERT_TRUE(run_until([&] {
      file_dialog_seen = file_dialog_seen || file_dialog() != nullptr;
      return passphrase_dialog() != nullptr;
    })) << "the person was never asked";
    EXPECT_FALSE(file_dialog_seen);
    enter_passphrase(kPassphrase);
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")))
        << js("location.href + ': ' + document.body.innerText").to_string();
  });
  // run_app has returned: Quit ended the app although its store met the prompt.
}

}  // namespace
}  // namespace e2e
