// Content a page made (blob:, data:) that a person asked to download: offered in the system's
// Save dialog (the toolkit's, through SaveDialogs) before a single byte of it is written anywhere.
// Only once the person has chosen where does the engine write it, into a temporary file beside the
// chosen one that is renamed over it when complete: a file that is replaced is never half written,
// and a cancelled or failed download leaves nothing behind. One dialog at a time; downloads that
// come meanwhile are refused.
#include <glib/gstdio.h>

#include <optional>
#include <string>

#include "base/files.h"
#include "framework/download_names.h"
#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

struct PageDownload {
  std::weak_ptr<PageDownloads> offers;
  std::weak_ptr<WebPage> window;
  WebKitDownload* download = nullptr;  // holds this object through its signal connections
  std::shared_ptr<SaveDialogs> dialogs;
  // A local target: the engine writes beside it.
  std::optional<base::ReplacementFile> replacement;
  // A target GIO reaches but the file system does not (a network folder the dialog offers):
  // the engine writes into a private folder and GIO copies the file there when complete.
  GRef<GFile> remote_target;
  std::string private_folder;
  std::string error;  // why the download failed, unless the person cancelled it

  ~PageDownload() { remove_private_folder(); }

  void remove_private_folder() {
    if (private_folder.empty()) return;
    GChars file(g_build_filename(private_folder.c_str(), "content", nullptr));
    g_unlink(file.get());
    g_rmdir(private_folder.c_str());
    private_folder.clear();
  }

  // Lets the next page-made download in; whatever was not committed is removed.
  void done() {
    replacement.reset();
    remove_private_folder();
    if (auto o = offers.lock()) o->offering = false;
  }
};

void show_save_error(const PageDownload& pd, const std::string& reason) {
  auto page = pd.window.lock();
  pd.dialogs->tell_not_saved(page && !page->closed() ? page->view : nullptr, reason);
}

// A folder only this user can enter, in the app's cache folder.
std::string make_private_folder() {
  const char* app = g_get_prgname() ? g_get_prgname() : "tarnwick";
  GChars root(g_build_filename(g_get_user_cache_dir(), app, "downloads", nullptr));
  if (g_mkdir_with_parents(root.get(), 0700) != 0) return {};
  GChars pattern(g_build_filename(root.get(), "XXXXXX", nullptr));
  if (!g_mkdtemp_full(pattern.get(), 0700)) return {};
  return pattern.get();
}

// Where the engine is to write for the chosen `target`, as API 4.1 takes it (a file address)
// or 6.0 (a path); empty after a failure, which `pd.error` explains.
std::string destination_for(PageDownload& pd, GFile* target) {
  GChars path(g_file_get_path(target));
  std::string local;
  if (path) {
    auto replacement = base::ReplacementFile::create(path.get());
    if (!replacement) {
      pd.error = replacement.error();
      return {};
    }
    local = replacement->temporary_path().string();
    pd.replacement = std::move(*replacement);
  } else {
    pd.private_folder = make_private_folder();
    if (pd.private_folder.empty()) {
      pd.error = "no private folder could be made in the cache folder";
      return {};
    }
    GChars file(g_build_filename(pd.private_folder.c_str(), "content", nullptr));
    local = file.get();
    pd.remote_target = GRef<GFile>(target);
  }
  return local;
}

void on_save_answered(const std::shared_ptr<PageDownload>& pd, GFile* target) {
  const std::string destination = target ? destination_for(*pd, target) : std::string();
  if (destination.empty()) {
    // Cancelled, or nowhere to write: the engine never writes a byte.
    webkit_download_cancel(pd->download);
    return;
  }
  // The temporary file is ours, made empty and private to this save.
  webkit_download_set_allow_overwrite(pd->download, TRUE);
  webkit_download_set_destination(pd->download, destination.c_str());
}

// The engine asks where to write once it knows the suggested name; it writes nothing until
// it is told, after the person's answer.
gboolean on_decide_destination(WebKitDownload*, char* suggested, gpointer data) {
  const std::shared_ptr<PageDownload>& pd = *static_cast<std::shared_ptr<PageDownload>*>(data);
  auto page = pd->window.lock();
  if (!page || page->closed()) {
    webkit_download_cancel(pd->download);
    return TRUE;
  }
  GChars valid(g_utf8_make_valid(suggested ? suggested : "", -1));
  // The dialog's answer and this download hold each other until it comes.
  pd->dialogs->choose_file(page->view, safe_file_name(valid.get()),
                           [pd](GRef<GFile> target) { on_save_answered(pd, target.get()); });
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  PageDownload& pd = shared_data<PageDownload>(data);
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) &&
      pd.error.empty())
    pd.error = error->message;
}

base::Status copy_to_remote(const PageDownload& pd) {
  GChars from(g_build_filename(pd.private_folder.c_str(), "content", nullptr));
  auto source = adopt_gref(g_file_new_for_path(from.get()));
  GUniqueOut<GError> error;
  if (g_file_copy(source.get(), pd.remote_target.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr,
                  nullptr, error.out()))
    return {};
  return base::fail(std::string(error->message));
}

void on_finished(WebKitDownload*, gpointer data) {
  const std::shared_ptr<PageDownload> pd = *static_cast<std::shared_ptr<PageDownload>*>(data);
  const bool written = pd->error.empty() && (pd->replacement || pd->remote_target);
  base::Status saved;
  if (written && pd->replacement)
    saved = pd->replacement->commit();
  else if (written)
    saved = copy_to_remote(*pd);
  else if (!pd->error.empty())
    saved = base::fail(pd->error);
  pd->done();
  if (!saved) show_save_error(*pd, saved.error());
}

}  // namespace

void offer_page_download(PageDownloads& offers, const std::shared_ptr<WebPage>& page,
                         WebKitDownload* download) {
  if (offers.offering) {
    refuse_download(download);
    return;
  }
  offers.offering = true;
  auto pd = std::make_shared<PageDownload>();
  pd->offers = offers.weak_from_this();
  pd->window = page;
  pd->download = download;
  pd->dialogs = offers.dialogs;
  connect_shared(download, "decide-destination", G_CALLBACK(on_decide_destination), pd);
  connect_shared(download, "failed", G_CALLBACK(on_failed), pd);
  connect_shared(download, "finished", G_CALLBACK(on_finished), pd);
}

}  // namespace fw::webkit
