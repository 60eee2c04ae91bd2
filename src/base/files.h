// File helpers that never leave a damaged file behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The system's description of errno value `code` followed by " (os error N)".
std::string os_error_text(int code);

// Creates `dir` and its missing parents (0777 less the umask).
Status create_directories(const std::filesystem::path& dir);

// The next version of `target`, written beside it: a temporary file in the same folder that
// `commit` flushes to disk and renames over `target` in one step, so a crash, a full disk or
// a failed write leaves either the old file or the new one, never a truncated mix. A
// replacement that is not committed is removed when it goes.
//
// Whoever fills it may write through `write`, or write to `temporary_path()` by other means
// (the web engine saving a download there, for one).
class ReplacementFile {
 public:
  // Creates the temporary file with `mode` (less the umask); fails with the os error when the
  // folder is missing or not writable.
  static Result<ReplacementFile> create(const std::filesystem::path& target, mode_t mode = 0666);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary_path() const { return temp_; }

  // Appends `bytes` to the temporary file.
  Status write(std::string_view bytes);
  // Flushes the temporary file and renames it over the target. On failure the temporary
  // file is gone and the target is as it was.
  Status commit();
  // Removes the temporary file now; the target is left as it was.
  void abandon();

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  void close_fd();

  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty once committed or abandoned
  int fd_ = -1;
};

// Replaces `path` with `bytes` through a ReplacementFile. New files get `mode` less the umask.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t mode = 0666);

// The whole file, or the os error.
Result<std::string> read_file(const std::filesystem::path& path);

// Moves the file `path` out of the way, beside it, under the first free one of the names
// `path` + `suffix`, then `suffix` + "-2", "-3", ...: a file that cannot be read is kept for
// the person instead of being written over. Never replaces a file. Gives the new path.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path,
                                         std::string_view suffix);

}  // namespace base
