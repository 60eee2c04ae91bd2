/*
 * Replaces files through a temporary sibling, reads whole files, and moves files aside without
 * overwriting others. A replacement goes create, write, commit: the bytes collect beside the
 * target, and commit flushes them, renames the file and then syncs the folder. An empty temp_
 * means there is nothing left to commit or remove, and an fd_ of -1 means no descriptor is open;
 * moving, abandoning and committing keep both up to date.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace base {
namespace {

// A negative descriptor from a failed open is accepted and not closed, so callers can wrap first
// and test get() afterwards. Copying is deleted because two owners would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The system may accept fewer bytes than asked, so the loop drops what was taken and offers the
// rest: 10 bytes with 4 accepted leaves 6. After EINTR the same bytes are offered again.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// For report.txt this gives something like .report.txt.tmp-412-73021, from the process id and a
// random number. A clash is still possible; O_EXCL in create turns it into an error instead of
// reusing the file.
std::string temporary_name(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict) for a chain of
  // operator+ that starts with a one-character literal.
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(random() % 1000000000);
  return name;
}

}  // namespace

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Status create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target, mode_t mode) {
  // A bare file name has no parent path, so the current folder stands in. The temporary file
  // shares the target's folder because rename cannot cross file systems.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::filesystem::path temp = folder / temporary_name(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(errno));
  return ReplacementFile(target, std::move(temp), fd);
}

// The source keeps an empty temp_ and an fd_ of -1, so its destructor does not remove the file
// that now belongs here.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    abandon();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { abandon(); }

void ReplacementFile::close_fd() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void ReplacementFile::abandon() {
  close_fd();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  if (auto written = write_all(fd_, bytes); !written) {
    // After a failed write temp_ is empty, so a later commit fails with ENOENT instead of
    // publishing partial content.
    abandon();
    return written;
  }
  return {};
}

Status ReplacementFile::commit() {
  if (temp_.empty()) return fail(os_error_text(ENOENT));
  // The error code arrives by value, read from errno before abandon makes system calls that could
  // change it.
  auto discard = [this](int code) {
    abandon();
    return fail(os_error_text(code));
  };
  // Flushed through a descriptor of its own: the content may have been written by someone
  // else, who may even have put a new file at the temporary path.
  {
    Fd flush(::open(temp_.c_str(), O_RDONLY | O_CLOEXEC));
    if (flush.get() < 0) return discard(errno);
    if (::fsync(flush.get()) != 0) return discard(errno);
  }
  // Closing can report a delayed write error, so it comes before the rename. fd_ is already -1 by
  // then, and discard does not close it twice.
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) return discard(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return discard(errno);
  temp_.clear();
  // Make the rename itself durable.
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is ignored because the target has already been replaced, while an error from commit
  // means it was left alone.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t mode) {
  auto file = ReplacementFile::create(path, mode);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  std::string out;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

Result<std::filesystem::path> keep_aside(const std::filesystem::path& path,
                                         std::string_view suffix) {
  constexpr int kTries = 100;
  for (int n = 1; n <= kTries; ++n) {
    std::filesystem::path aside = path;
    aside += suffix;
    if (n > 1) {
      aside += '-';
      aside += std::to_string(n);
    }
    // A hard link fails where a name is taken, as rename would not.
    if (::link(path.c_str(), aside.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    if (::unlink(path.c_str()) != 0) {
      // The unlink that takes the new name back can change errno, so the first error is saved.
      const int error = errno;
      (void)::unlink(aside.c_str());
      return fail(os_error_text(error));
    }
    return aside;
  }
  return fail("every name for it is taken");
}

}  // namespace base
