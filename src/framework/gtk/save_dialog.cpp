// The Save dialog for content a page made (webkit/page_download.cpp does the rest): the
// system's file chooser over the page's window, opened in the download folder, and a message
// when the file could not be saved.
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

struct Asking {
  GRef<GtkFileChooserNative> chooser;
  std::function<void(GRef<GFile>)> answered;
};

void on_answered(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The dialog holds this reference; keep one until the end, as the dialog goes below.
  const std::shared_ptr<Asking> asking = *static_cast<std::shared_ptr<Asking>*>(data);
  GRef<GFile> target;
  if (response == GTK_RESPONSE_ACCEPT)
    target = adopt_gref(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
  auto answered = std::move(asking->answered);
  asking->chooser.reset();
  if (answered) answered(std::move(target));
}

class GtkSaveDialogs final : public webkit::SaveDialogs {
 public:
  explicit GtkSaveDialogs(std::weak_ptr<Backend> backend) : backend_(std::move(backend)) {}

  void choose_file(WebKitWebView* view, const std::string& suggested_name,
                   std::function<void(GRef<GFile>)> answered) override {
    auto chooser = adopt_gref(gtk_file_chooser_native_new(
        "Save File", window_of(view), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_local_only(files, FALSE);
    gtk_file_chooser_set_current_folder(files, start_folder().c_str());
    gtk_file_chooser_set_current_name(files, suggested_name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
    // The dialog and its answer hold each other until it comes.
    auto asking = std::make_shared<Asking>(Asking{chooser, std::move(answered)});
    connect_shared(chooser.get(), "response", G_CALLBACK(on_answered), asking);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
  }

  void tell_not_saved(WebKitWebView* view, const std::string& reason) override {
    GtkWidget* dialog =
        gtk_message_dialog_new(window_of(view), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_CLOSE, "The file was not saved");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

 private:
  GtkWindow* window_of(WebKitWebView* view) const {
    auto backend = backend_.lock();
    auto core = backend && view ? backend->window_of(view) : nullptr;
    return core ? core->window : nullptr;
  }

  std::weak_ptr<Backend> backend_;
};

}  // namespace

std::shared_ptr<webkit::SaveDialogs> make_save_dialogs(std::weak_ptr<Backend> backend) {
  return std::make_shared<GtkSaveDialogs>(std::move(backend));
}

}  // namespace fw::gtk
