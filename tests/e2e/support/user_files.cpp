/*
 * Guards the user's home during a download test and records the downloads the web engine starts.
 * UserFolders lays out the folders and keeps home's paths and contents in before_, which
 * untouched() compares with a fresh reading. DownloadLog hooks download-started and gives each
 * download an Entry, whose flags the download's own signals set and wait_all_finished() polls.
 */
#include "user_files.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "environment.h"

namespace e2e {
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

fs::path user_dirs_file() { return fs::path(g_get_user_config_dir()) / "user-dirs.dirs"; }

}  // namespace

// A file that can't be opened reads as an empty string, just like an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> files_holding(const fs::path& folder, const std::string& contents) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    if (it->is_regular_file(error) && read_file(it->path()) == contents)
      found.push_back(it->path());
  return found;
}

fs::path UserFolders::home() { return fs::path(g_get_home_dir()); }
fs::path UserFolders::downloads() { return home() / "Downloads"; }

UserFolders::UserFolders() {
  fs::create_directories(downloads());
  // How a desktop session names its folders; GLib reads it for G_USER_DIRECTORY_DOWNLOAD.
  write_file(user_dirs_file(), "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  // GLib caches the special folders, so it must reread user-dirs.dirs once that is written.
  g_reload_user_special_dirs_cache();
  write_file(home() / "notes.txt", kNotes);
  write_file(downloads() / "notes.txt", kNotes);
  // Taken last, so both notes.txt files belong to the baseline.
  before_ = files_below_home();
}

UserFolders::~UserFolders() {
  std::error_code ignored;
  fs::remove(home() / "notes.txt", ignored);
  fs::remove_all(downloads(), ignored);
  fs::remove(user_dirs_file(), ignored);
  g_reload_user_special_dirs_cache();
}

std::map<fs::path, std::string> UserFolders::files_below_home() {
  std::map<fs::path, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(home(), error), end; !error && it != end;
       it.increment(error))
    if (!it->is_directory(error)) files[it->path()] = read_file(it->path());
  return files;
}

::testing::AssertionResult UserFolders::untouched() const {
  const auto now = files_below_home();
  if (now == before_) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  // With before_ {a: "x"} and now {a: "y", b: ""}, this loop reports a as changed and b as new
  // with 0 bytes; the second loop reports lost paths. A renamed file is therefore both new and
  // gone.
  for (const auto& [path, contents] : now) {
    auto was = before_.find(path);
    if (was == before_.end())
      failure << "\n  new: " << path << " (" << contents.size() << " bytes)";
    else if (was->second != contents)
      failure << "\n  changed: " << path << " now holds \"" << contents.substr(0, 60) << "\"";
  }
  for (const auto& [path, contents] : before_)
    if (!now.count(path)) failure << "\n  gone: " << path;
  return failure;
}

void UserFolders::accept_changes() { before_ = files_below_home(); }

DownloadLog::DownloadLog() {
  // A class registers its signals when it is first initialized, so it is brought up before the
  // lookup.
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_NETWORK_SESSION));
  signal_ = g_signal_lookup("download-started", WEBKIT_TYPE_NETWORK_SESSION);
  hook_ = g_signal_add_emission_hook(signal_, 0, on_started, this, nullptr);
}

DownloadLog::~DownloadLog() {
  // The hook goes first, so no entry is added any more. The handlers must go too: they hold raw
  // Entry pointers, and a download may outlive the log.
  g_signal_remove_emission_hook(signal_, hook_);
  for (const auto& entry : entries_)
    g_signal_handlers_disconnect_by_data(entry->download.get(), entry.get());
}

// Runs before the network session's handlers, so it sees every download, also those the app refuses
// at once.
gboolean DownloadLog::on_started(GSignalInvocationHint*, guint n, const GValue* values,
                                 gpointer data) {
  if (n < 2) return TRUE;
  auto* download = WEBKIT_DOWNLOAD(g_value_get_object(&values[1]));
  auto entry = std::make_unique<Entry>();
  entry->download = fw::gio::GRef<WebKitDownload>(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  entry->uri = uri ? uri : "";
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer e) {
                     static_cast<Entry*>(e)->failed = true;
                   }),
                   entry.get());
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer e) {
                     static_cast<Entry*>(e)->finished = true;
                   }),
                   entry.get());
  // Entries live on the heap, so a growing vector leaves the addresses given to the handlers
  // valid.
  static_cast<DownloadLog*>(data)->entries_.push_back(std::move(entry));
  // FALSE would remove the hook after this download.
  return TRUE;
}

bool DownloadLog::wait_all_finished() {
  return run_until([&] {
    // WebKit emits finished after failed too, so this flag covers both endings.
    for (const auto& entry : entries_)
      if (!entry->finished) return false;
    return true;
  });
}

}  // namespace e2e
