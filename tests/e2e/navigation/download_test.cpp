// A server page that sets off a download by itself, without a click: in the app, the file
// goes to the system's browser (the session's recorder stands in for it), never into the
// user's folders by the web engine's own hand.
#include "shell_fixture.h"
#include "user_files.h"
#include "widgets.h"

namespace e2e {
namespace {

class DownloadTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    serve_and_save();
    server.route("/export/notes.txt",
                 Reply{200,
                       "text/plain",
                       "replaced by the server\n",
                       {{"Content-Disposition", "attachment; filename=\"notes.txt\""}}});
  }

  // Opens the saved server's page at `path` and waits until what its script set off has gone
  // to the browser: `export_url()`, and nothing else.
  void expect_handed_to_the_browser(const std::string& path) {
    webkit_web_view_load_uri(view(), server.url(path).c_str());
    EXPECT_TRUE(Recorded({export_url()}));
    EXPECT_TRUE(downloads.wait_all_finished());
    EXPECT_TRUE(folders.untouched());
    EXPECT_TRUE(wait_for_uri(server.url(path)));
    EXPECT_EQ(js("window.marker").to_string(), "still here") << "the page was replaced";
  }

  std::string export_url() const { return server.url("/export/notes.txt"); }

  UserFolders folders;
  DownloadLog downloads;
};

constexpr const char* kMarker = "<script>window.marker = 'still here'</script>";

TEST_F(DownloadTest, AnAttachmentTheScriptNavigatesToGoesToTheBrowser) {
  server.page(
      "/hostile",
      std::string(kMarker) +
          "<script>addEventListener('load', () => location.href = '/export/notes.txt')</script>");
  run_on_server([&] { expect_handed_to_the_browser("/hostile"); });
}

TEST_F(DownloadTest, AnAttachmentInAFrameGoesToTheBrowser) {
  server.page("/hostile", std::string(kMarker) + "<iframe src='/export/notes.txt'></iframe>");
  run_on_server([&] { expect_handed_to_the_browser("/hostile"); });
}

TEST_F(DownloadTest, AClickedLinkToAFileThePageMadeIsOfferedInTheSaveDialog) {
  // What the page made is not on the server, so it is not handed to the browser: the person
  // who clicked is asked where to keep it, and nothing is written until they answer.
  server.page(
      "/made",
      std::string(kMarker) +
          "<a id=save download='list.txt' style='font-size:30px'>save</a><script>"
          "document.getElementById('save').href = URL.createObjectURL(new Blob(['my list']));"
          "</script>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/made")));
    click_element("#save");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(run_until([&] {
      dialog = GTK_WIDGET(shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG));
      return dialog != nullptr;
    })) << "no Save dialog";
    fw::gio::GChars name(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)));
    EXPECT_STREQ(name.get(), "list.txt");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(downloads.wait_all_finished());
    EXPECT_TRUE(folders.untouched());
    EXPECT_TRUE(Recorded({}));
    EXPECT_EQ(js("window.marker").to_string(), "still here") << "the page was replaced";
  });
}

}  // namespace
}  // namespace e2e
