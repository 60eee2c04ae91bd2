// The dialogs the web side asks for (webkit/page_download.cpp, webkit/client_certificates.cpp):
// the Save dialog for content a page made and the message when it could not be saved, and
// the two of a client certificate, its PKCS#12 file and its passphrase. GTK 4.8 has no
// GtkFileDialog or GtkAlertDialog yet: a GtkFileChooserNative and libadwaita's message
// dialog. Each dialog belongs to the app's window that is shown.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

// The folder the Save dialog opens in: the person's download folder, or home without one.
std::string start_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

// A native chooser and the one answer it gives; the chooser is dropped after it.
struct FileChoice {
  GRef<GtkFileChooserNative> chooser;
  std::function<void(GRef<GFile>)> answered;
};

// GTK 4.8's own chooser (the one GtkFileChooserNative shows outside a sandbox) reports the
// loading of its folder being cancelled, when it is closed before the folder has loaded, as an
// error: a message "The folder contents could not be displayed" that belongs to no window,
// since its chooser is gone, and stays after the app has quit. A person who presses Escape at
// once gets it. The same message over a chooser that is open (a folder that really cannot be
// read) has that chooser as its parent and stays.
//
// GTK makes the message, fills it in and shows it in one go, so an orphan is recognised as it
// is realized, on its way to the screen, and closed once it is there: closing it any earlier
// would pull it from under GTK's hands. It is given the app's window as its parent meanwhile,
// as GTK complains on the console of a dialog shown without one.
gboolean destroy_window(gpointer window) {
  gtk_window_destroy(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

void on_orphan_mapped(GtkWidget* dialog, gpointer) {
  g_idle_add_full(G_PRIORITY_HIGH, destroy_window, g_object_ref(dialog), g_object_unref);
}

void on_message_realized(GtkWidget* dialog, gpointer) {
  const char* orphan_text = g_dgettext("gtk40", "The folder contents could not be displayed");
  GtkWindow* window = GTK_WINDOW(dialog);
  if (gtk_window_get_transient_for(window)) return;
  GUniqueOut<char> text;
  g_object_get(dialog, "text", text.out(), nullptr);
  if (g_strcmp0(text.get(), orphan_text) != 0) return;
  if (GApplication* app = g_application_get_default(); app && GTK_IS_APPLICATION(app))
    if (GtkWindow* parent = gtk_application_get_active_window(GTK_APPLICATION(app)))
      gtk_window_set_transient_for(window, parent);
  g_signal_connect(dialog, "map", G_CALLBACK(on_orphan_mapped), nullptr);
}

void on_toplevels_changed(GListModel* toplevels, guint position, guint, guint added, gpointer) {
  for (guint i = position; i < position + added; ++i) {
    auto window = adopt_gref(GTK_WIDGET(g_list_model_get_item(toplevels, i)));
    if (GTK_IS_MESSAGE_DIALOG(window.get()))
      g_signal_connect(window.get(), "realize", G_CALLBACK(on_message_realized), nullptr);
  }
}

void close_orphaned_folder_errors() {
  static const bool watching = [] {
    g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(on_toplevels_changed),
                     nullptr);
    return true;
  }();
  (void)watching;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileChoice> choice(static_cast<FileChoice*>(data));
  GRef<GFile> chosen;
  if (response == GTK_RESPONSE_ACCEPT)
    chosen = adopt_gref(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
  gtk_native_dialog_destroy(dialog);
  if (choice->answered) choice->answered(std::move(chosen));
}

void show_file_chooser(GRef<GtkFileChooserNative> chooser,
                       std::function<void(GRef<GFile>)> answered) {
  close_orphaned_folder_errors();
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  auto* choice = new FileChoice{chooser, std::move(answered)};
  g_signal_connect(chooser.get(), "response", G_CALLBACK(on_file_response), choice);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

// The shown window that is not a pop-up, for dialogs of the app as a whole; else the window
// showing `view`.
GtkWindow* parent_for(const std::weak_ptr<PlatformState>& weak, WebKitWebView* view) {
  auto backend = weak.lock();
  if (!backend) return nullptr;
  if (view)
    if (auto state = backend->window_of(view)) return state->window;
  for (const auto& state : backend->live_windows())
    if (!state->page->is_popup && gtk_widget_get_visible(GTK_WIDGET(state->window)))
      return state->window;
  return nullptr;
}

class Gtk4SaveDialogs final : public webkit::SaveDialogs {
 public:
  explicit Gtk4SaveDialogs(std::weak_ptr<PlatformState> backend) : backend_(std::move(backend)) {}

  void choose_file(WebKitWebView* view, const std::string& suggested_name,
                   std::function<void(GRef<GFile>)> answered) override {
    auto chooser = adopt_gref(gtk_file_chooser_native_new(
        "Save File", parent_for(backend_, view), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
    // GTK 4's chooser asks before it overwrites a file by itself.
    auto folder = adopt_gref(g_file_new_for_path(start_folder().c_str()));
    gtk_file_chooser_set_current_folder(files, folder.get(), nullptr);
    gtk_file_chooser_set_current_name(files, suggested_name.c_str());
    show_file_chooser(std::move(chooser), std::move(answered));
  }

  void tell_not_saved(WebKitWebView* view, const std::string& reason) override {
    GtkWidget* dialog = adw_message_dialog_new(parent_for(backend_, view), "The file was not saved",
                                               reason.c_str());
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", "_Close");
    gtk_window_present(GTK_WINDOW(dialog));
  }

 private:
  std::weak_ptr<PlatformState> backend_;
};

// GTK 4.8's password entry can outlive itself in its handlers (criticals on a freed entry):
// - it watches the keyboard for Caps Lock. The keyboard is the one the entry found when it
//   was realized: on Wayland the seat may have made a new one since (the compositor's keyboard
//   going and coming back), and the old one still reports its state;
// - it watches its text field's focus, and the field can outlive it: the window that had the
//   focus there keeps the field until it drops it, after the entry has gone.
// The entry's handlers on both go when the entry does. Its field is taken as the entry is made:
// by its "destroy" the entry has let go of it.
constexpr const char* kWatchedKeyboardKey = "tarnwick-watched-keyboard";
constexpr const char* kWatchedFieldKey = "tarnwick-watched-field";

GdkDevice* seat_keyboard(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_keyboard(seat) : nullptr;
}

void forget_its_handlers_when_destroyed(GtkWidget* entry) {
  if (GtkEditable* field = gtk_editable_get_delegate(GTK_EDITABLE(entry)))
    g_object_set_data_full(G_OBJECT(entry), kWatchedFieldKey, g_object_ref(field), g_object_unref);
  g_signal_connect(entry, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) {
                     if (GdkDevice* keyboard = seat_keyboard(realized))
                       g_object_set_data_full(G_OBJECT(realized), kWatchedKeyboardKey,
                                              g_object_ref(keyboard), g_object_unref);
                   }),
                   nullptr);
  g_signal_connect(
      entry, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
        for (gpointer watched : {g_object_get_data(G_OBJECT(gone), kWatchedKeyboardKey),
                                 static_cast<gpointer>(seat_keyboard(gone)),
                                 g_object_get_data(G_OBJECT(gone), kWatchedFieldKey)})
          if (watched)
            g_signal_handlers_disconnect_matched(watched, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                                 nullptr, gone);
        g_object_set_data(G_OBJECT(gone), kWatchedKeyboardKey, nullptr);
        g_object_set_data(G_OBJECT(gone), kWatchedFieldKey, nullptr);
      }),
      nullptr);
}

struct PassphraseAsk {
  GtkWidget* entry = nullptr;
  std::function<void(std::optional<std::string>)> done;
};

void on_passphrase_response(AdwMessageDialog*, const char* response, gpointer data) {
  std::unique_ptr<PassphraseAsk> ask(static_cast<PassphraseAsk*>(data));
  std::optional<std::string> passphrase;
  if (g_strcmp0(response, "ok") == 0) passphrase = gtk_editable_get_text(GTK_EDITABLE(ask->entry));
  // The entry's text goes with the dialog, which closes itself after its response.
  ask->done(std::move(passphrase));
}

class Gtk4CertificateDialogs final : public webkit::CertificateDialogs {
 public:
  explicit Gtk4CertificateDialogs(std::weak_ptr<PlatformState> backend)
      : backend_(std::move(backend)) {}

  void choose_pkcs12_file(std::string_view title,
                          std::function<void(std::optional<std::filesystem::path>)> done) override {
    auto chooser = adopt_gref(
        gtk_file_chooser_native_new(std::string(title).c_str(), parent_for(backend_, nullptr),
                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "PKCS #12 certificates (.p12, .pfx)");
    for (const char* pattern : {"*.p12", "*.P12", "*.pfx", "*.PFX"})
      gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser.get()), filter);
    g_object_unref(filter);
    show_file_chooser(std::move(chooser), [done = std::move(done)](GRef<GFile> file) {
      std::optional<std::filesystem::path> chosen;
      if (file)
        if (GChars path(g_file_get_path(file.get())); path)
          chosen = std::filesystem::path(path.get());
      done(std::move(chosen));
    });
  }

  void ask_pkcs12_passphrase(std::string_view prompt,
                             std::function<void(std::optional<std::string>)> done) override {
    GtkWidget* dialog = adw_message_dialog_new(
        parent_for(backend_, nullptr), "Certificate Passphrase", std::string(prompt).c_str());
    gtk_widget_set_name(dialog, "client-certificate-passphrase");
    AdwMessageDialog* message = ADW_MESSAGE_DIALOG(dialog);
    adw_message_dialog_add_responses(message, "cancel", "_Cancel", "ok", "_OK", nullptr);
    adw_message_dialog_set_response_appearance(message, "ok", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(message, "ok");
    adw_message_dialog_set_close_response(message, "cancel");
    GtkWidget* entry = gtk_password_entry_new();
    forget_its_handlers_when_destroyed(entry);
    // Return in the field confirms, as the default response would.
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
    g_object_set(entry, "activates-default", TRUE, nullptr);
    adw_message_dialog_set_extra_child(message, entry);
    auto* ask = new PassphraseAsk{entry, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_passphrase_response), ask);
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_widget_grab_focus(entry);
  }

 private:
  std::weak_ptr<PlatformState> backend_;
};

// What a question's dialog holds until it goes: the answer is given once, by the response,
// or as a cancel when the dialog goes without one (its window closed under it).
struct QuestionAsk {
  GtkWidget* entry = nullptr;
  QuestionAnswer done;
  ~QuestionAsk() {
    if (done) done(std::nullopt);
  }
};

constexpr const char* kQuestionKey = "tarnwick-question";

bool blank(const char* text) {
  for (; text && *text; ++text)
    if (!g_ascii_isspace(*text)) return false;
  return true;
}

void on_question_response(AdwMessageDialog* dialog, const char* response, gpointer) {
  auto* ask = static_cast<QuestionAsk*>(g_object_get_data(G_OBJECT(dialog), kQuestionKey));
  if (!ask || !ask->done) return;
  std::optional<std::string> answer;
  if (g_strcmp0(response, "accept") == 0)
    answer = ask->entry ? gtk_editable_get_text(GTK_EDITABLE(ask->entry)) : "";
  std::exchange(ask->done, nullptr)(std::move(answer));
}

void on_question_text_changed(GtkEditable* entry, gpointer dialog) {
  adw_message_dialog_set_response_enabled(ADW_MESSAGE_DIALOG(dialog), "accept",
                                          !blank(gtk_editable_get_text(entry)));
}

}  // namespace

void ask_question(GtkWindow* parent, Question question, QuestionAnswer done) {
  GtkWidget* dialog =
      adw_message_dialog_new(parent, question.heading.c_str(), question.body.c_str());
  if (!question.name.empty()) gtk_widget_set_name(dialog, question.name.c_str());
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  AdwMessageDialog* message = ADW_MESSAGE_DIALOG(dialog);
  adw_message_dialog_add_responses(message, "cancel", "_Cancel", "accept",
                                   question.accept_label.c_str(), nullptr);
  adw_message_dialog_set_response_appearance(
      message, "accept", question.destructive ? ADW_RESPONSE_DESTRUCTIVE : ADW_RESPONSE_SUGGESTED);
  // Return goes on only where it cannot destroy something by a slip of the finger.
  adw_message_dialog_set_default_response(message, question.destructive ? "cancel" : "accept");
  adw_message_dialog_set_close_response(message, "cancel");
  auto* ask = new QuestionAsk{nullptr, std::move(done)};
  g_object_set_data_full(G_OBJECT(dialog), kQuestionKey, ask,
                         [](gpointer data) { delete static_cast<QuestionAsk*>(data); });
  if (question.text) {
    ask->entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(ask->entry), question.text->c_str());
    g_object_set(ask->entry, "activates-default", TRUE, nullptr);
    g_signal_connect(ask->entry, "changed", G_CALLBACK(on_question_text_changed), dialog);
    on_question_text_changed(GTK_EDITABLE(ask->entry), dialog);
    adw_message_dialog_set_extra_child(message, ask->entry);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_question_response), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
  if (ask->entry) gtk_widget_grab_focus(ask->entry);
}

std::shared_ptr<webkit::SaveDialogs> make_save_dialogs(std::weak_ptr<PlatformState> backend) {
  return std::make_shared<Gtk4SaveDialogs>(std::move(backend));
}

std::shared_ptr<webkit::CertificateDialogs> make_certificate_dialogs(
    std::weak_ptr<PlatformState> backend) {
  return std::make_shared<Gtk4CertificateDialogs>(std::move(backend));
}

}  // namespace fw::gtk4
