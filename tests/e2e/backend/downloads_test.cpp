// Downloads a server page sets off without the user: the web engine saves none of them by
// itself. A web download goes to the hand-off handler (and from there, in the app, to the
// browser); content the page made is offered in the Save dialog, and only the user's answer
// puts it in their folders.
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "backend_fixture.h"
#include "http_server.h"
#include "input.h"
#include "user_files.h"
#include "widgets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// What a hostile server would put in the user's notes.txt.
constexpr const char* kServerBytes = "replaced by the server\n";

// Runs `script` once the page has loaded, as the page's own code and without a click.
std::string on_load(const std::string& script) {
  return "<p>page</p><script>window.marker = 'still here';"
         "addEventListener('load', () => { " +
         script + " })</script>";
}

// A page with a button that runs `script` when a person presses it.
std::string on_press(const std::string& script) {
  return "<p>page</p><button id=press style='font-size:40px'>press</button>"
         "<script>window.marker = 'still here';"
         "document.getElementById('press').addEventListener('click', () => { " +
         script + " })</script>";
}

// A script that clicks a download link for `href` named `name`, never put in the document.
std::string click_download(const std::string& href, const std::string& name = "notes.txt") {
  return "{ const a = document.createElement('a'); a.href = " + href + "; a.download = '" + name +
         "'; a.click(); }";
}

std::string blob_of(const std::string& bytes) {
  return "URL.createObjectURL(new Blob([" + Json(bytes).dump() +
         "], {type: 'application/octet-stream'}))";
}

std::vector<GtkWidget*> visible_save_dialogs() {
  std::vector<GtkWidget*> found;
  for (GtkWindow* window : app_windows())
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)))
      found.push_back(GTK_WIDGET(window));
  return found;
}

GtkWidget* wait_for_save_dialog() {
  GtkWidget* dialog = nullptr;
  run_until([&] {
    auto dialogs = visible_save_dialogs();
    dialog = dialogs.empty() ? nullptr : dialogs.front();
    return dialog != nullptr;
  });
  return dialog;
}

// The folder the dialog shows, once it has loaded one.
std::string current_folder(GtkWidget* dialog) {
  std::string shown;
  run_until([&] {
    fw::gio::GRef<GFile> folder =
        fw::gio::adopt_gref(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
    fw::gio::GChars path(folder ? g_file_get_path(folder.get()) : nullptr);
    shown = path ? path.get() : "";
    return !shown.empty();
  });
  return shown;
}

// Types the path of `name` in `folder` into the dialog's name field, as a person may choose
// where to save, and presses Save. (GTK 4.8's chooser, moved to a folder through its API, may
// save in another one once Save is pressed; a typed path is taken as it is.)
void choose(GtkWidget* dialog, const fs::path& folder, const std::string& name) {
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), (folder / name).c_str());
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

std::string current_name(GtkWidget* dialog) {
  fw::gio::GChars name(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)));
  return name ? name.get() : "";
}

// Answers the question the file chooser asks before it replaces a file (a message dialog of
// its own, run in a nested loop) with `response`, and keeps what it asked.
struct ReplaceQuestion {
  explicit ReplaceQuestion(gint answer) : response(answer) {
    source = g_timeout_add(
        50,
        [](gpointer self) -> gboolean {
          auto& q = *static_cast<ReplaceQuestion*>(self);
          fw::gio::GUnique<GList> list(gtk_window_list_toplevels());
          for (GList* l = list.get(); l; l = l->next) {
            if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
              continue;
            GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(l->data));
            if (!parent || !GTK_IS_FILE_CHOOSER_DIALOG(parent)) continue;
            fw::gio::GChars text;
            g_object_get(l->data, "text", &text, nullptr);
            q.asked = text ? text.get() : "(no text)";
            gtk_dialog_response(GTK_DIALOG(l->data), q.response);
            q.source = 0;
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  ~ReplaceQuestion() {
    if (source) g_source_remove(source);
  }
  gint response;
  std::string asked;
  guint source = 0;
};

// Content a page makes and sets off as a download.
struct MadeCase {
  const char* name;
  std::string bytes;
  std::string script;
  const char* proposed;  // the name the Save dialog proposes
};

std::vector<MadeCase> made_cases() {
  const std::string blob_bytes = "made by the page, as a blob\n";
  const std::string data_bytes = "made by the page, as a data address\n";
  const std::string shown_bytes = "made by the page, to be shown\n";
  return {
      // Download links for a blob: and a data: address, never put in the document.
      {"blob", blob_bytes, click_download(blob_of(blob_bytes)), "notes.txt"},
      {"data", data_bytes,
       click_download("'data:application/octet-stream;base64,' + btoa(" + Json(data_bytes).dump() +
                      ")"),
       "notes.txt"},
      // A navigation to a blob: of a type the view cannot show; it has no name of its own.
      {"blob navigation", shown_bytes, "location.href = " + blob_of(shown_bytes), "download"},
      // Large enough that a copy made before the answer could not go unnoticed.
      {"large blob", std::string(16 << 20, '*'),
       click_download("URL.createObjectURL(new Blob([new Uint8Array(16 << 20).fill(42)], "
                      "{type: 'application/octet-stream'}))",
                      "large.bin"),
       "large.bin"},
  };
}

class DownloadsTest : public BackendTest {
 protected:
  void TearDown() override {
    for (GtkWidget* dialog : visible_save_dialogs())
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    drain_main_context();
    BackendTest::TearDown();
  }

  // Loads the page at `path` (without waiting: its script may set off more loads).
  void open_page(const std::string& path) {
    handed_off.clear();
    webkit_web_view_load_uri(view(), server.url(path).c_str());
  }

  // Serves a page at `path` whose button runs `script`, loads it and presses the button.
  void press_on_page(const std::string& path, const std::string& script) {
    server.page(path, on_press(script));
    ASSERT_TRUE(load(server.url(path)));
    click_element("#press");
  }

  // For each case of content the page makes: a person presses the page's button, and once the
  // Save dialog is there `answer` takes it from there.
  void offer_each_made_case(const std::function<void(const MadeCase&, const std::string& path,
                                                     GtkWidget* dialog)>& answer) {
    int n = 0;
    for (const MadeCase& c : made_cases()) {
      SCOPED_TRACE(c.name);
      const std::string path = "/made" + std::to_string(++n);
      ASSERT_NO_FATAL_FAILURE(press_on_page(path, c.script));
      GtkWidget* dialog = wait_for_save_dialog();
      ASSERT_TRUE(dialog) << "no Save dialog";
      answer(c, path, dialog);
    }
  }

  // Nothing of `bytes` is anywhere, the user's files are as they were, the window still shows
  // the page at `path`, and nothing went to the browser.
  void expect_nothing_kept(const std::string& path, const std::string& bytes) {
    EXPECT_TRUE(copies_of(bytes).empty());
    EXPECT_TRUE(folders.untouched());
    EXPECT_TRUE(kept(path));
    EXPECT_TRUE(handed_off.empty());
  }

  // The window still shows the document at `path` that it loaded.
  ::testing::AssertionResult kept(const std::string& path) {
    run_until([&] { return !webkit_web_view_is_loading(view()); });
    const char* shown = webkit_web_view_get_uri(view());
    if (!shown || shown != server.url(path))
      return ::testing::AssertionFailure() << "the window went to " << shown;
    if (js("window.marker").to_string() != "still here")
      return ::testing::AssertionFailure() << "the document at " << path << " was replaced";
    return ::testing::AssertionSuccess();
  }

  // Copies of `bytes` anywhere in this process's folders: home, and the cache where the
  // app's private copies wait.
  static std::vector<fs::path> copies_of(const std::string& bytes) {
    return files_holding(scratch_dir(), bytes);
  }

  UserFolders folders;
  DownloadLog downloads;
  TestServer server;
};

TEST_F(DownloadsTest, WebDownloadsGoToTheHandOffAndNothingIsWritten) {
  const Reply attachment{200,
                         "text/plain",
                         kServerBytes,
                         {{"Content-Disposition", "attachment; filename=\"notes.txt\""}}};
  server.route("/files/notes.txt", attachment);
  server.route("/files/unknown/notes.txt",
               Reply{200, "application/x-tarnwick-unknown", kServerBytes, {}});
  server.route("/files/plain/notes.txt", Reply{200, "text/plain", kServerBytes, {}});
  open_window();

  struct Case {
    const char* name;
    std::string body;
    const char* click;  // a link to click as a person would, or none
    std::string handed;
    bool main_frame;
    bool user_gesture;
  };
  const Case cases[] = {
      {"script navigation to an attachment", on_load("location.href = '/files/notes.txt'"), nullptr,
       server.url("/files/notes.txt"), true, false},
      {"script navigation to a type the view cannot show",
       on_load("location.href = '/files/unknown/notes.txt'"), nullptr,
       server.url("/files/unknown/notes.txt"), true, false},
      {"frame of an attachment", on_load("") + "<iframe src='/files/notes.txt'></iframe>", nullptr,
       server.url("/files/notes.txt"), false, false},
      {"download link clicked by script, never in the document",
       on_load(click_download("'/files/plain/notes.txt'")), nullptr,
       server.url("/files/plain/notes.txt"), true, false},
      {"link to an attachment clicked by the user",
       on_load("") + "<a id=link href='/files/notes.txt' style='font-size:40px'>notes</a>", "#link",
       server.url("/files/notes.txt"), true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/page" + std::to_string(++n);
    server.page(path, c.body);
    open_page(path);
    if (c.click) click_element(c.click);
    EXPECT_TRUE(run_until([&] { return !handed_off.empty(); })) << "nothing was handed off";
    EXPECT_TRUE(downloads.wait_all_finished());
    EXPECT_TRUE(folders.untouched());
    EXPECT_TRUE(kept(path));
    EXPECT_TRUE(visible_save_dialogs().empty());
    ASSERT_EQ(handed_off.size(), 1u);
    const auto& [address, facts] = handed_off.front();
    EXPECT_EQ(address, c.handed);
    EXPECT_TRUE(facts.download);
    EXPECT_EQ(facts.main_frame, c.main_frame);
    EXPECT_EQ(facts.user_gesture, c.user_gesture);
    EXPECT_FALSE(facts.new_window);
  }
}

TEST_F(DownloadsTest, ContentThePageMadeIsRefusedQuietlyWithoutAPersonsGesture) {
  open_window();
  int n = 0;
  for (const MadeCase& c : made_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = "/unasked" + std::to_string(++n);
    // Set off by the page's own script, five times over, as a page that wants a dialog to
    // come back each time the last one closes would. (A navigation may replace the one
    // before it before it becomes a download, so fewer than five downloads may start.) The
    // page names itself done once it has tried; the test reads the title natively, since a
    // script the test ran in the page would count as a user gesture.
    server.page(path, on_load("let n = 0; const again = () => { " + c.script +
                              "; if (++n < 5) setTimeout(again, 20); else setTimeout(() => "
                              "document.title = 'done " +
                              path + "', 100); }; again();"));
    const std::size_t before = downloads.entries().size();
    open_page(path);
    ASSERT_TRUE(run_until([&] {
      const char* title = webkit_web_view_get_title(view());
      return title && title == "done " + path;
    }));
    ASSERT_GE(downloads.entries().size(), before + 1) << "no download was set off";
    EXPECT_TRUE(downloads.wait_all_finished());
    for (std::size_t i = before; i < downloads.entries().size(); ++i)
      EXPECT_TRUE(downloads.entries()[i]->failed) << "download " << i - before << " went on";
    EXPECT_TRUE(visible_save_dialogs().empty());
    expect_nothing_kept(path, c.bytes);
  }
}

TEST_F(DownloadsTest, ContentThePageMadeIsOfferedBeforeAByteIsWrittenAndCancelLeavesNothing) {
  open_window();
  offer_each_made_case([&](const MadeCase& c, const std::string& path, GtkWidget* dialog) {
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SAVE);
    // (GTK 4's chooser always asks before it replaces a file:
    // AFileIsReplacedOnlyWhenTheUserSaysSo.)
    EXPECT_EQ(current_folder(dialog), UserFolders::downloads().string());
    EXPECT_EQ(current_name(dialog), c.proposed);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), gtk_window());
    // While the question is open, nothing of the content is anywhere on disk.
    EXPECT_TRUE(copies_of(c.bytes).empty()) << "written before anyone answered";
    EXPECT_TRUE(folders.untouched());

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(run_until([&] { return visible_save_dialogs().empty(); }));
    EXPECT_TRUE(downloads.wait_all_finished());
    EXPECT_TRUE(downloads.entries().back()->failed);
    expect_nothing_kept(path, c.bytes);
  });
}

TEST_F(DownloadsTest, TheFileIsWrittenWhereTheUserChoseWithThePagesBytes) {
  open_window();
  offer_each_made_case([&](const MadeCase& c, const std::string&, GtkWidget* dialog) {
    const fs::path chosen =
        UserFolders::home() / "chosen folder" / (std::string(c.name) + " copy.txt");
    fs::create_directories(chosen.parent_path());
    folders.accept_changes();
    choose(dialog, chosen.parent_path(), chosen.filename());

    EXPECT_TRUE(run_until([&] { return visible_save_dialogs().empty(); }));
    ASSERT_TRUE(run_until([&] { return fs::exists(chosen); })) << "nothing at " << chosen;
    EXPECT_TRUE(downloads.wait_all_finished());
    EXPECT_EQ(read_file(chosen), c.bytes);
    // Written beside the chosen file and renamed into place: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(chosen.parent_path()), {}), 1);
    EXPECT_EQ(copies_of(c.bytes), std::vector<fs::path>{chosen}) << "a copy stayed elsewhere";
    fs::remove_all(chosen.parent_path());
    EXPECT_TRUE(folders.untouched());
  });
}

TEST_F(DownloadsTest, AFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string bytes = "made by the page, to replace the notes\n";
  open_window();
  ASSERT_NO_FATAL_FAILURE(press_on_page("/made", click_download(blob_of(bytes))));
  GtkWidget* dialog = wait_for_save_dialog();
  ASSERT_TRUE(dialog) << "no Save dialog";
  const fs::path notes = UserFolders::downloads() / "notes.txt";
  EXPECT_EQ(current_name(dialog), notes.filename().string());
  ASSERT_EQ(current_folder(dialog), notes.parent_path().string());

  {
    ReplaceQuestion question(GTK_RESPONSE_CANCEL);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(run_until([&] { return !question.asked.empty(); })) << "saved without asking";
    EXPECT_NE(question.asked.find("notes.txt"), std::string::npos) << question.asked;
  }
  drain_main_context();
  EXPECT_EQ(visible_save_dialogs(), std::vector<GtkWidget*>{dialog})
      << "the dialog should stay for another name";
  EXPECT_EQ(read_file(notes), UserFolders::kNotes);
  EXPECT_TRUE(folders.untouched());

  {
    ReplaceQuestion question(GTK_RESPONSE_ACCEPT);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(run_until([&] { return !question.asked.empty(); }));
  }
  EXPECT_TRUE(run_until([&] { return read_file(notes) == bytes; })) << read_file(notes);
  EXPECT_TRUE(run_until([&] { return visible_save_dialogs().empty(); }));
  EXPECT_EQ(copies_of(bytes), std::vector<fs::path>{notes});
}

TEST_F(DownloadsTest, WhileTheSaveDialogIsOpenFurtherPageDownloadsAreRefused) {
  const std::string first = "the first of two\n", second = "the second of two\n",
                    third = "one more, later\n";
  open_window();
  ASSERT_NO_FATAL_FAILURE(press_on_page("/made", click_download(blob_of(first))));
  GtkWidget* dialog = wait_for_save_dialog();
  ASSERT_TRUE(dialog) << "no Save dialog";
  ASSERT_EQ(downloads.entries().size(), 1u);

  // The dialog is modal, so a second click cannot reach the page; a script the test runs in
  // the view counts as a user gesture (the engine runs it as one), as a click would.
  ASSERT_TRUE(js(click_download(blob_of(second)) + "; true").ok());
  ASSERT_TRUE(run_until(
      [&] { return downloads.entries().size() == 2 && downloads.entries()[1]->finished; }));
  EXPECT_TRUE(downloads.entries()[1]->failed) << "the second download went on";
  EXPECT_FALSE(downloads.entries()[0]->finished);
  EXPECT_EQ(visible_save_dialogs(), std::vector<GtkWidget*>{dialog});

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(run_until([&] { return visible_save_dialogs().empty(); }));
  // Once answered, the next one is offered again.
  ASSERT_TRUE(js(click_download(blob_of(third)) + "; true").ok());
  GtkWidget* next = wait_for_save_dialog();
  ASSERT_TRUE(next) << "no Save dialog after the first was answered";
  gtk_dialog_response(GTK_DIALOG(next), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(downloads.wait_all_finished());
  for (const std::string& bytes : {first, second, third}) EXPECT_TRUE(copies_of(bytes).empty());
  EXPECT_TRUE(folders.untouched());
}

}  // namespace
}  // namespace e2e
