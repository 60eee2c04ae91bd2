// Downloads: the web engine never saves a file by itself. Left alone, WebKit writes whatever a
// page makes it download (an attachment it navigates to or frames, an <a download> it clicks
// from script) into the download folder, replacing a file of the same name, without asking
// anyone. Here every download is caught on its two ways in, the view's response decision and
// the context's download-started signal:
//  - a web download (http, https) is refused in the view and given to the window's hand-off
//    handler, which may send it to the default browser, as the server's own download links go;
//  - content the page made (blob:, data:) is fetched into a private file of the app's own and
//    offered in the system's Save dialog; only the user's choice puts it in their folders, and
//    the dialog asks before replacing a file. One such offer at a time;
//  - anything else is cancelled.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "framework/download_names.h"
#include "framework/gtk/backend.h"
#include "url/url.h"

namespace fw::gtk {
namespace {

// How many recent navigations of a window keep their gesture for a download that follows.
constexpr std::size_t kRememberedNavigations = 16;

std::optional<url::Url> parsed(const char* uri) {
  if (!uri) return std::nullopt;
  auto address = url::parse(uri);
  if (!address) return std::nullopt;
  return std::move(*address);
}

bool made_by_the_page(const url::Url& address) {
  return address.scheme() == "blob" || address.scheme() == "data";
}

// Whether a user gesture started the latest navigation to `uri` in the window; the answer is
// given once.
bool take_gesture(WindowCore& core, const char* uri) {
  auto& remembered = core.navigation_gestures;
  for (auto it = remembered.rbegin(); uri && it != remembered.rend(); ++it) {
    if (it->first != uri) continue;
    const bool gesture = it->second;
    remembered.erase(std::next(it).base());
    return gesture;
  }
  return false;
}

// Gives a refused web download to the window's hand-off handler; others go nowhere.
void hand_off_download(WindowCore& core, const url::Url& address, bool main_frame,
                       bool user_gesture) {
  const bool web = address.scheme() == "http" || address.scheme() == "https";
  if (!web || core.closed() || !core.spec.window.hand_off) return;
  NavigationFacts facts;
  facts.download = true;
  facts.main_frame = main_frame;
  facts.user_gesture = user_gesture;
  core.spec.window.hand_off(address, facts);
}

// --- the downloads of one web context

// Shared by the context's download-started connection and the downloads it takes in.
struct DownloadWatch {
  std::weak_ptr<Backend> backend;
  // A page-made download is being fetched or offered: the next one is refused meanwhile.
  bool offering = false;
  // Private folders of downloads not finished with; removed if the context goes first.
  std::set<std::string> private_folders;

  ~DownloadWatch() {
    for (const std::string& folder : private_folders) remove_private_folder(folder);
  }

  // The folder's one file, then the folder.
  static void remove_private_folder(const std::string& folder) {
    if (GDir* listing = g_dir_open(folder.c_str(), 0, nullptr)) {
      while (const char* entry = g_dir_read_name(listing)) {
        GChars path(g_build_filename(folder.c_str(), entry, nullptr));
        g_unlink(path.get());
      }
      g_dir_close(listing);
    }
    g_rmdir(folder.c_str());
  }
};

// One download of content the page made, from its start to the user's answer.
struct PageDownload {
  std::weak_ptr<DownloadWatch> watch;
  std::weak_ptr<WindowCore> window;
  std::string identifier;  // the app's, naming its cache folder
  std::string folder;      // the private folder, once made
  std::string file;        // the fetched content, in it
  std::string name;        // proposed in the Save dialog
  bool failed = false;
  GRef<GtkFileChooserNative> chooser;

  // Removes the private copy and lets the next page-made download in.
  void done() {
    if (!folder.empty()) DownloadWatch::remove_private_folder(folder);
    if (auto w = watch.lock()) {
      w->offering = false;
      w->private_folders.erase(folder);
    }
    folder.clear();
  }
};

// Where page-made content waits for the user's answer: a folder only this user can enter, in
// the app's cache folder (on the same file system as the user's folders, as a rule, so the
// chosen file is put in place by a rename).
std::string make_private_folder(const std::string& identifier) {
  const std::string app =
      !identifier.empty() ? identifier : (g_get_prgname() ? g_get_prgname() : "tarnwick");
  GChars root(g_build_filename(g_get_user_cache_dir(), app.c_str(), "downloads", nullptr));
  if (g_mkdir_with_parents(root.get(), 0700) != 0) return {};
  GChars pattern(g_build_filename(root.get(), "XXXXXX", nullptr));
  if (!g_mkdtemp_full(pattern.get(), 0700)) return {};
  return pattern.get();
}

// Any other handler, or none, would let the engine choose a file in the user's folders.
gboolean on_refused_destination(WebKitDownload* download, char*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void refuse(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_refused_destination), nullptr);
  webkit_download_cancel(download);
}

gboolean on_page_destination(WebKitDownload* download, char* suggested, gpointer data) {
  PageDownload& pd = shared_data<PageDownload>(data);
  pd.folder = make_private_folder(pd.identifier);
  if (pd.folder.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  if (auto w = pd.watch.lock()) w->private_folders.insert(pd.folder);
  GChars file(g_build_filename(pd.folder.c_str(), "content", nullptr));
  pd.file = file.get();
  GChars valid(g_utf8_make_valid(suggested ? suggested : "", -1));
  pd.name = safe_file_name(valid.get());
  GChars destination(g_filename_to_uri(pd.file.c_str(), nullptr, nullptr));
  if (!destination) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, destination.get());
  return TRUE;
}

void on_page_failed(WebKitDownload*, GError*, gpointer data) {
  shared_data<PageDownload>(data).failed = true;
}

// Puts the private copy at `to`: a rename where the two are on one file system; otherwise a
// copy beside `to`, renamed over it once complete, so a replaced file is never half written.
base::Status move_into_place(const std::string& from, GFile* to) {
  auto source = adopt_gref(g_file_new_for_path(from.c_str()));
  GChars path(g_file_get_path(to));
  GUniqueOut<GError> error;
  if (!path) {
    // Not a local file (a network folder the file chooser offers): GIO's own copy.
    if (g_file_copy(source.get(), to, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr,
                    error.out()))
      return {};
    return base::fail(std::string(error->message));
  }
  if (g_rename(from.c_str(), path.get()) == 0) return {};
  if (errno != EXDEV) return base::fail(std::string(g_strerror(errno)));

  GChars folder(g_path_get_dirname(path.get()));
  GChars pattern(g_build_filename(folder.get(), ".tarnwick-save-XXXXXX", nullptr));
  const int fd = g_mkstemp_full(pattern.get(), O_RDWR, 0600);
  if (fd < 0) return base::fail(std::string(g_strerror(errno)));
  close(fd);
  auto partial = adopt_gref(g_file_new_for_path(pattern.get()));
  if (!g_file_copy(source.get(), partial.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr,
                   error.out())) {
    g_unlink(pattern.get());
    return base::fail(std::string(error->message));
  }
  if (g_rename(pattern.get(), path.get()) != 0) {
    const std::string reason = g_strerror(errno);
    g_unlink(pattern.get());
    return base::fail(reason);
  }
  return {};
}

void show_save_error(WindowCore& core, const std::string& reason) {
  GtkWidget* dialog =
      gtk_message_dialog_new(core.closed() ? nullptr : core.window, GTK_DIALOG_DESTROY_WITH_PARENT,
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "The file was not saved");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void on_save_answered(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The dialog holds this reference; keep one until the end, as the dialog goes below.
  const std::shared_ptr<PageDownload> pd = *static_cast<std::shared_ptr<PageDownload>*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    auto target = adopt_gref(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    const base::Status saved = target ? move_into_place(pd->file, target.get())
                                      : base::fail(std::string("no file was chosen"));
    if (!saved)
      if (auto core = pd->window.lock()) show_save_error(*core, saved.error());
  }
  pd->chooser.reset();
  pd->done();
}

// The folder the Save dialog opens in: the user's download folder, or home without one.
std::string start_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

void offer_for_saving(const std::shared_ptr<PageDownload>& pd, WindowCore& core) {
  auto chooser = adopt_gref(gtk_file_chooser_native_new(
      "Save File", core.window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  gtk_file_chooser_set_local_only(files, FALSE);
  gtk_file_chooser_set_current_folder(files, start_folder().c_str());
  gtk_file_chooser_set_current_name(files, pd->name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  // The dialog and this download hold each other until the answer.
  connect_shared(chooser.get(), "response", G_CALLBACK(on_save_answered), pd);
  pd->chooser = chooser;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

void on_page_finished(WebKitDownload*, gpointer data) {
  const std::shared_ptr<PageDownload> pd = *static_cast<std::shared_ptr<PageDownload>*>(data);
  auto core = pd->window.lock();
  if (pd->failed || pd->file.empty() || !core || core->closed() ||
      g_chmod(pd->file.c_str(), 0600) != 0) {
    pd->done();
    return;
  }
  offer_for_saving(pd, *core);
}

void take_page_download(const std::shared_ptr<DownloadWatch>& watch,
                        const std::shared_ptr<WindowCore>& core, WebKitDownload* download) {
  if (watch->offering) {  // one Save dialog at a time
    refuse(download);
    return;
  }
  watch->offering = true;
  auto pd = std::make_shared<PageDownload>();
  pd->watch = watch;
  pd->window = core;
  if (auto backend = watch->backend.lock()) pd->identifier = backend->identifier;
  connect_shared(download, "decide-destination", G_CALLBACK(on_page_destination), pd);
  connect_shared(download, "failed", G_CALLBACK(on_page_failed), pd);
  connect_shared(download, "finished", G_CALLBACK(on_page_finished), pd);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const std::shared_ptr<DownloadWatch>& watch = *static_cast<std::shared_ptr<DownloadWatch>*>(data);
  auto backend = watch->backend.lock();
  WebKitWebView* view = webkit_download_get_web_view(download);
  std::shared_ptr<WindowCore> core = backend && view ? backend->window_of(view) : nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const std::optional<url::Url> address = parsed(uri);
  // The app starts no download of its own: one without a window of ours is nobody's.
  if (!core || !address) {
    refuse(download);
    return;
  }
  if (made_by_the_page(*address)) {
    take_page_download(watch, core, download);
    return;
  }
  refuse(download);
  // The frame is not known here; the policy does not need it for a download.
  hand_off_download(*core, *address, /*main_frame=*/true, take_gesture(*core, uri));
}

}  // namespace

void remember_gesture(WindowCore& core, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only web downloads are handed off with their gesture (and a data: address may be long).
  if (!uri || !(g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:"))) return;
  core.navigation_gestures.emplace_back(uri, webkit_navigation_action_is_user_gesture(action));
  if (core.navigation_gestures.size() > kRememberedNavigations)
    core.navigation_gestures.pop_front();
}

void decide_response(const std::shared_ptr<WindowCore>& core,
                     WebKitResponsePolicyDecision* decision) {
  WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  const bool download = (disposition && is_attachment(disposition)) ||
                        !webkit_response_policy_decision_is_mime_type_supported(decision);
  if (!download) {
    webkit_policy_decision_use(policy);
    return;
  }
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  const std::optional<url::Url> address = parsed(uri);
  if (address && made_by_the_page(*address)) {
    // Becomes a download, which download-started offers for saving.
    webkit_policy_decision_download(policy);
    return;
  }
  webkit_policy_decision_ignore(policy);
  if (address)
    hand_off_download(*core, *address,
                      webkit_response_policy_decision_is_main_frame_main_resource(decision),
                      take_gesture(*core, uri));
}

void watch_downloads(WebKitWebContext* context, std::weak_ptr<Backend> backend) {
  auto watch = std::make_shared<DownloadWatch>();
  watch->backend = std::move(backend);
  connect_shared(context, "download-started", G_CALLBACK(on_download_started), watch);
}

}  // namespace fw::gtk
