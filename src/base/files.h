// File helpers that never leave a damaged file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The system's description of errno value `code` followed by " (os error N)".
std::string os_error_text(int code);

// Creates `dir` and its missing parents (0777 less the umask).
Status create_directories(const std::filesystem::path& dir);

// Replaces `path` with `bytes` atomically: a temporary file in the same folder is written,
// flushed to disk and renamed over `path`, so a crash or a full disk leaves either the old
// file or the new one, never a truncated mix. New files get 0666 less the umask.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or the os error.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace base
