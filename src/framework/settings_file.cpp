/*
 * Reads, replaces and removes one small file whose path is fixed at construction. With no path,
 * read() gives nothing, while write() and remove() fail with a text.
 */
#include "framework/settings_file.h"

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "framework/app.h"

namespace fw {
namespace {

std::optional<std::filesystem::path> in_settings_folder(const AppHandle& app,
                                                        std::string_view name) {
  auto folder = app.app_config_dir();
  if (!folder) return std::nullopt;
  // The name must be relative: joining an absolute one would discard the folder.
  return *folder / name;
}

constexpr const char* kNoSettingsFolder = "there is no settings folder to keep it in";

}  // namespace

SettingsFile::SettingsFile(const AppHandle& app, std::string_view name)
    : path_(in_settings_folder(app, name)) {}

std::optional<std::string> SettingsFile::read() const {
  if (!path_) return std::nullopt;
  auto text = base::read_file(*path_);
  if (!text) return std::nullopt;
  return std::move(*text);
}

base::Status SettingsFile::write(std::string_view contents, mode_t mode) const {
  if (!path_) return base::fail(kNoSettingsFolder);
  // The folder must exist first, because the temporary file is created in it too.
  if (auto made = base::create_directories(path_->parent_path()); !made) return made;
  return base::write_file_atomically(*path_, contents, mode);
}

base::Status SettingsFile::remove() const {
  if (!path_) return base::fail(kNoSettingsFolder);
  // errno is read straight after the failed call, before another call can change it.
  if (std::remove(path_->c_str()) != 0 && errno != ENOENT)
    return base::fail(base::os_error_text(errno));
  return {};
}

}  // namespace fw
