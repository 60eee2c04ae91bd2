// The dialogs the web side asks for (webkit/page_download.cpp, webkit/client_certificates.cpp):
// the Save dialog for content a page made and the message when it could not be saved, and
// the two of a client certificate, its PKCS#12 file and its passphrase. Kept to calls GTK 4
// has as well (a native file chooser, a dialog with an entry), so that backend's dialogs.cpp
// reads nearly the same. Each dialog belongs to the app's window that is shown.
#include <filesystem>
#include <memory>
#include <string>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

// The folder the Save dialog opens in: the user's download folder, or home without one.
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
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  auto* choice = new FileChoice{chooser, std::move(answered)};
  g_signal_connect(chooser.get(), "response", G_CALLBACK(on_file_response), choice);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

// The window showing `view`; for dialogs of the app as a whole (no view, or one without a
// window), the shown window that is not a pop-up.
GtkWindow* parent_for(const std::weak_ptr<Backend>& weak, WebKitWebView* view) {
  auto backend = weak.lock();
  if (!backend) return nullptr;
  if (view)
    if (auto core = backend->window_of(view)) return core->window;
  for (const auto& core : backend->live_windows())
    if (!core->page->is_popup && gtk_widget_get_visible(GTK_WIDGET(core->window)))
      return core->window;
  return nullptr;
}

class GtkSaveDialogs final : public webkit::SaveDialogs {
 public:
  explicit GtkSaveDialogs(std::weak_ptr<Backend> backend) : backend_(std::move(backend)) {}

  void choose_file(WebKitWebView* view, const std::string& suggested_name,
                   std::function<void(GRef<GFile>)> answered) override {
    auto chooser = adopt_gref(gtk_file_chooser_native_new(
        "Save File", parent_for(backend_, view), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_local_only(files, FALSE);
    gtk_file_chooser_set_current_folder(files, start_folder().c_str());
    gtk_file_chooser_set_current_name(files, suggested_name.c_str());
    show_file_chooser(std::move(chooser), std::move(answered));
  }

  void tell_not_saved(WebKitWebView* view, const std::string& reason) override {
    GtkWidget* dialog =
        gtk_message_dialog_new(parent_for(backend_, view), GTK_DIALOG_DESTROY_WITH_PARENT,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "The file was not saved");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

 private:
  std::weak_ptr<Backend> backend_;
};

struct PassphraseAsk {
  GtkWidget* entry = nullptr;
  std::function<void(std::optional<std::string>)> done;
};

void on_passphrase_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PassphraseAsk> ask(static_cast<PassphraseAsk*>(data));
  std::optional<std::string> passphrase;
  if (response == GTK_RESPONSE_OK) passphrase = gtk_entry_get_text(GTK_ENTRY(ask->entry));
  // The entry's text is wiped with the dialog; nothing of it stays in a widget.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  ask->done(std::move(passphrase));
}

class GtkCertificateDialogs final : public webkit::CertificateDialogs {
 public:
  explicit GtkCertificateDialogs(std::weak_ptr<Backend> backend) : backend_(std::move(backend)) {}

  void choose_pkcs12_file(std::string_view title,
                          std::function<void(std::optional<std::filesystem::path>)> done) override {
    auto chooser = adopt_gref(
        gtk_file_chooser_native_new(std::string(title).c_str(), parent_for(backend_, nullptr),
                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "PKCS #12 certificates (.p12, .pfx)");
    for (const char* pattern : {"*.p12", "*.P12", "*.pfx", "*.PFX"})
      gtk_file_filter_add_pattern(filter, pattern);
    // The chooser takes the filter's floating reference.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser.get()), filter);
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
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Certificate Passphrase", parent_for(backend_, nullptr),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
        GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_widget_set_name(dialog, "client-certificate-passphrase");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 8);
    GtkWidget* label = gtk_label_new(std::string(prompt).c_str());
    gtk_widget_set_name(label, "client-certificate-prompt");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    // Return in the field confirms, as the default button would.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);

    auto* ask = new PassphraseAsk{entry, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_passphrase_response), ask);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(entry);
    gtk_window_present(GTK_WINDOW(dialog));
  }

 private:
  std::weak_ptr<Backend> backend_;
};

}  // namespace

std::shared_ptr<webkit::SaveDialogs> make_save_dialogs(std::weak_ptr<Backend> backend) {
  return std::make_shared<GtkSaveDialogs>(std::move(backend));
}

std::shared_ptr<webkit::CertificateDialogs> make_certificate_dialogs(
    std::weak_ptr<Backend> backend) {
  return std::make_shared<GtkCertificateDialogs>(std::move(backend));
}

}  // namespace fw::gtk
