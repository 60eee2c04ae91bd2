// The two dialogs of choosing a client certificate: the system's file dialog for the PKCS#12
// file and a small one for its passphrase. Kept to calls GTK 4 has as well (a native file
// chooser, a dialog with an entry), so the next backend can take them nearly as they are.
#include <memory>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

// Neither dialog blocks its caller. The opening function allocates a small struct with the
// caller's callback, passes its raw pointer to the "response" signal and returns. The response
// handler takes the struct back into a unique_ptr, reads the answer, destroys the dialog and then
// calls the callback, with nullopt when nothing was accepted. GtkCertificateDialogs offers both
// dialogs through webkit::CertificateDialogs and looks up the parent window anew for each call.
struct FileChoice {
  GRef<GtkFileChooserNative> chooser;
  std::function<void(std::optional<std::filesystem::path>)> done;
};

// Owns the FileChoice from its first line, so it must run at most once for a dialog: a second run
// would free the same pointer again.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileChoice> choice(static_cast<FileChoice*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GChars file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    // GTK returns null when the choice has no local path; chosen then stays empty and the caller
    // sees the same as a cancel.
    if (file) chosen = std::filesystem::path(file.get());
  }
  // Gone before the callback runs, so a dialog opened from there does not compete with this modal
  // one. The reference in choice keeps the object itself valid until this function returns.
  gtk_native_dialog_destroy(dialog);
  choice->done(std::move(chosen));
}

struct PassphraseAsk {
  GtkWidget* entry = nullptr;
  std::function<void(std::optional<std::string>)> done;
};

void on_passphrase_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PassphraseAsk> ask(static_cast<PassphraseAsk*>(data));
  std::optional<std::string> passphrase;
  // The text belongs to the entry, so it is copied before the dialog is destroyed. OK on an empty
  // field gives an empty string, which differs from the nullopt of Cancel or a closed dialog.
  if (response == GTK_RESPONSE_OK) passphrase = gtk_entry_get_text(GTK_ENTRY(ask->entry));
  // The entry's text is wiped with the dialog; nothing of it stays in a widget.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  ask->done(std::move(passphrase));
}

}  // namespace

void choose_pkcs12_file(GtkWindow* parent, std::string_view server,
                        std::function<void(std::optional<std::filesystem::path>)> done) {
  const std::string title = "Client Certificate for " + std::string(server);
  // A native chooser is no widget, and GTK keeps no reference of its own for the caller; the one
  // held in FileChoice keeps it alive while the user chooses.
  auto* choice =
      new FileChoice{adopt_gref(gtk_file_chooser_native_new(
                         title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel")),
                     std::move(done)};
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "PKCS #12 certificates (.p12, .pfx)");
  // The patterns match case, hence both spellings: "ME.P12" passes through the second one, not the
  // first.
  for (const char* pattern : {"*.p12", "*.P12", "*.pfx", "*.PFX"})
    gtk_file_filter_add_pattern(filter, pattern);
  // The filter starts with a floating reference which the chooser takes over, so nothing here
  // releases it.
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(choice->chooser.get()), filter);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(choice->chooser.get()), TRUE);
  // From here the handler is responsible for freeing choice.
  g_signal_connect(choice->chooser.get(), "response", G_CALLBACK(on_file_response), choice);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(choice->chooser.get()));
}

void ask_pkcs12_passphrase(GtkWindow* parent, std::string_view server, std::string_view file,
                           bool wrong_before,
                           std::function<void(std::optional<std::string>)> done) {
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons("Certificate Passphrase", parent,
                                  GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                  "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_widget_set_name(dialog, "client-certificate-passphrase");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  // With wrong_before set, file "me.p12" and server "example.org" this reads: "That passphrase
  // does not open the certificate. Enter the passphrase of me.p12 for example.org."
  const std::string text =
      (wrong_before ? "That passphrase does not open the certificate. " : std::string()) +
      "Enter the passphrase of " + std::string(file) + " for " + std::string(server) + ".";
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_set_name(label, "client-certificate-prompt");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  // Just a hint to input methods and on-screen keyboards; the visibility setting above is what
  // hides the characters.
  gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
  // Return in the field confirms, as the default button would.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);

  // The entry pointer is borrowed: the dialog owns the widget, so it is good until the handler
  // destroys the dialog.
  auto* ask = new PassphraseAsk{entry, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_passphrase_response), ask);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entry);
  gtk_window_present(GTK_WINDOW(dialog));
}

namespace {

// The dialogs over the app's window: the first shown one that is not a pop-up.
class GtkCertificateDialogs final : public webkit::CertificateDialogs {
 public:
  explicit GtkCertificateDialogs(std::weak_ptr<Backend> backend) : backend_(std::move(backend)) {}

  void choose_pkcs12_file(std::string_view server,
                          std::function<void(std::optional<std::filesystem::path>)> done) override {
    // The gtk:: is needed: the bare name would find this member, which hides the free function.
    gtk::choose_pkcs12_file(parent(), server, std::move(done));
  }

  void ask_pkcs12_passphrase(std::string_view server, std::string_view file, bool wrong_before,
                             std::function<void(std::optional<std::string>)> done) override {
    gtk::ask_pkcs12_passphrase(parent(), server, file, wrong_before, std::move(done));
  }

 private:
  // Null when the backend is gone or no suitable window is shown; the dialog then opens without a
  // parent. The pointer is borrowed, for use at once.
  GtkWindow* parent() const {
    auto backend = backend_.lock();
    if (!backend) return nullptr;
    for (const auto& core : backend->live_windows())
      if (!core->page->is_popup && gtk_widget_get_visible(GTK_WIDGET(core->window)))
        return core->window;
    return nullptr;
  }

  std::weak_ptr<Backend> backend_;
};

}  // namespace

std::shared_ptr<webkit::CertificateDialogs> make_certificate_dialogs(
    std::weak_ptr<Backend> backend) {
  return std::make_shared<GtkCertificateDialogs>(std::move(backend));
}

}  // namespace fw::gtk
