// A small file of the app's own in its settings folder, read whole and replaced whole:
// a write goes to a temporary file beside it that is renamed over it, so a crash or a full
// disk leaves the old file or the new one, never half of one. Every setting the app keeps
// (the server, pinned certificates, zoom, window state, ...) lives in one of these.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace fw {

class AppHandle;

class SettingsFile {
 public:
  // `name` in `app`'s settings folder; nowhere when the app has none.
  SettingsFile(const AppHandle& app, std::string_view name);
  // The file at `path`; nowhere when it is not given.
  explicit SettingsFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

  const std::optional<std::filesystem::path>& path() const { return path_; }

  // The whole file; nothing when it is nowhere, missing or unreadable.
  std::optional<std::string> read() const;
  // Creates the settings folder when needed and replaces the file with `contents`; a new
  // file gets `mode` less the umask.
  base::Status write(std::string_view contents, mode_t mode = 0666) const;
  // Removes the file; one that is not there is no failure.
  base::Status remove() const;

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace fw
