// A server behind mutual TLS: it requires a client certificate in the handshake. The person
// picks the PKCS#12 file in the system's file dialog (typing its path after Ctrl+L) and types
// its passphrase; the app keeps both for that server. The certificate authority, the client
// certificate and its PKCS#12 file are made by openssl when the tests run. The test session
// runs the Secret Service of a GNOME desktop (gnome-keyring, its login keyring unlocked), so a
// later launch finds the passphrase there and asks nothing.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "connect_fixture.h"
#include "framework/menu.h"
#include "shell/menu.h"
#include "tls_certificate.h"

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
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = windows; l && !found; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && matches(window)) found = window;
  }
  g_list_free(windows);
  return found;
}

GtkWindow* file_dialog() {
  return find_dialog([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}
GtkWindow* passphrase_dialog() {
  return find_dialog([](GtkWindow* w) {
    return g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w)), "client-certificate-passphrase") == 0;
  });
}

std::string prompt_of(GtkWindow* dialog) {
  std::string text;
  gtk_container_forall(
      GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
      [](GtkWidget* child, gpointer out) {
        if (GTK_IS_LABEL(child))
          *static_cast<std::string*>(out) = gtk_label_get_text(GTK_LABEL(child));
      },
      &text);
  return text;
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
    ASSERT_TRUE(run_until([dialog] {
      GtkWidget* focus = gtk_window_get_focus(dialog);
      return focus && GTK_IS_ENTRY(focus) && gtk_widget_get_mapped(focus);
    })) << "no location field";
    const std::string path = client.pkcs12_file.string();
    ASSERT_TRUE(type_text(GTK_WIDGET(dialog), path));
    // The field the keys went to.
    auto typed = [dialog] {
      GtkWidget* focus = gtk_window_get_focus(dialog);
      return std::string(focus && GTK_IS_ENTRY(focus) ? gtk_entry_get_text(GTK_ENTRY(focus)) : "");
    };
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
    GtkWidget* focus = gtk_window_get_focus(dialog);
    EXPECT_TRUE(focus && GTK_IS_ENTRY(focus)) << "the passphrase field is not focused";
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

}  // namespace
}  // namespace e2e
