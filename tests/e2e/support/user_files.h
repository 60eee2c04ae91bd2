// The user's own files as a download test sees them: a home folder and a download folder
// (configured the way a desktop does, in user-dirs.dirs), each holding a notes.txt to guard,
// and every download the web engine starts, followed to its end.
#pragma once

#include "framework/webkit/webkit_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk_refs.h"

namespace e2e {

class UserFolders {
 public:
  // What notes.txt holds in both folders.
  static constexpr const char* kNotes = "the user's own notes\n";

  // Makes $HOME/Downloads the download folder and puts notes.txt in it and in $HOME.
  UserFolders();
  // Removes both files and the folder, and the configuration.
  ~UserFolders();
  UserFolders(const UserFolders&) = delete;
  UserFolders& operator=(const UserFolders&) = delete;

  static std::filesystem::path home();
  static std::filesystem::path downloads();

  // Every file below home is as it was when this was made: no file added, none changed.
  ::testing::AssertionResult untouched() const;
  // Takes the files below home as they are now as the ones untouched() compares with.
  void accept_changes();

 private:
  static std::map<std::filesystem::path, std::string> files_below_home();
  std::map<std::filesystem::path, std::string> before_;
};

// Regular files below `folder` whose bytes are exactly `contents`.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& folder,
                                                 const std::string& contents);
std::string read_file(const std::filesystem::path& path);

// The downloads the web engine starts while this lives, in every network session.
class DownloadLog {
 public:
  DownloadLog();
  ~DownloadLog();
  DownloadLog(const DownloadLog&) = delete;
  DownloadLog& operator=(const DownloadLog&) = delete;

  struct Entry {
    fw::gio::GRef<WebKitDownload> download;
    std::string uri;
    bool finished = false;
    bool failed = false;
  };
  const std::vector<std::unique_ptr<Entry>>& entries() const { return entries_; }
  // Waits until every download started so far has finished (or failed).
  bool wait_all_finished();

 private:
  static gboolean on_started(GSignalInvocationHint*, guint n, const GValue* values, gpointer data);

  std::vector<std::unique_ptr<Entry>> entries_;
  guint signal_ = 0;
  gulong hook_ = 0;
};

}  // namespace e2e
