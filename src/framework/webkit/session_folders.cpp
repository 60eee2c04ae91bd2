// Where each web session keeps its cookies, storage and caches, and the one move of the
// unnamed session's files into a named session, for a person upgrading from the version that
// had a single session.
//
// The unnamed session lives in the app's data and cache folders themselves; a named one in
// "servers/<name>" inside each. The move renames the unnamed session's entries one by one
// into the named session's folders: each rename is atomic, so a crash leaves every entry in
// one place or the other, and moving again finishes the job. No rename replaces anything.
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"
#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNamedSessionsFolder = "servers";
// In a named session's data folder: the session was removed and its folders go.
constexpr const char* kRemovedMark = "removed";

std::string app_folder_name(const std::string& identifier) {
  if (!identifier.empty()) return identifier;
  return g_get_prgname() ? g_get_prgname() : "tarnwick";
}

// Renames `from` to `to` unless something is at `to` already; the errno value on failure.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: looking first leaves a window, but nothing else writes
  // these folders before the sessions open.
  std::error_code ec;
  if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

struct Move {
  fs::path from;
  fs::path to;
};

// Every entry of `root` but the named sessions' folder, as moves into `target`.
std::vector<Move> moves_out_of(const fs::path& root, const fs::path& target) {
  std::vector<Move> moves;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const fs::path name = entry.path().filename();
    if (name == kNamedSessionsFolder) continue;
    moves.push_back({entry.path(), target / name});
  }
  // In the order of their names, so that a move behaves the same each time it is tried.
  std::sort(moves.begin(), moves.end(),
            [](const Move& a, const Move& b) { return a.from < b.from; });
  return moves;
}

// Puts back everything in the named session's folders: what this attempt moved, and what an
// attempt that crashed part-way had moved before, so the unnamed session has it all again.
// The named session was never opened (the move comes first), so nothing there is its own.
void put_back(const std::vector<std::pair<fs::path, fs::path>>& roots) {
  for (const auto& [root, target] : roots)
    for (const Move& move : moves_out_of(target, root))
      (void)rename_without_replacing(move.from, move.to);
}

}  // namespace

bool is_session_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!g_ascii_isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

SessionFolders session_folders(const std::string& identifier, const std::string& session) {
  const std::string app = app_folder_name(identifier);
  SessionFolders folders{fs::path(g_get_user_data_dir()) / app,
                         fs::path(g_get_user_cache_dir()) / app};
  if (!session.empty()) {
    folders.data = folders.data / kNamedSessionsFolder / session;
    folders.cache = folders.cache / kNamedSessionsFolder / session;
  }
  return folders;
}

base::Status move_unnamed_session_into(const std::string& identifier, const std::string& session) {
  if (!is_session_name(session)) return base::fail("\"" + session + "\" cannot name a web session");
  const SessionFolders unnamed = session_folders(identifier, "");
  const SessionFolders named = session_folders(identifier, session);
  const std::vector<std::pair<fs::path, fs::path>> roots{{unnamed.data, named.data},
                                                         {unnamed.cache, named.cache}};
  for (const auto& [root, target] : roots) {
    std::vector<Move> moves = moves_out_of(root, target);
    if (moves.empty()) continue;
    if (auto made = base::create_directories(target); !made) {
      put_back(roots);
      return base::fail("cannot make " + target.string() + ": " + made.error());
    }
    for (const Move& move : moves) {
      if (const int error = rename_without_replacing(move.from, move.to); error != 0) {
        put_back(roots);
        return base::fail("cannot move " + move.from.string() + " to " + move.to.string() + ": " +
                          base::os_error_text(error));
      }
    }
  }
  return {};
}

base::Status mark_session_removed(const std::string& identifier, const std::string& session) {
  if (!is_session_name(session)) return base::fail("\"" + session + "\" cannot name a web session");
  const fs::path data = session_folders(identifier, session).data;
  if (auto made = base::create_directories(data); !made)
    return base::fail("cannot make " + data.string() + ": " + made.error());
  return base::write_file_atomically(data / kRemovedMark, "");
}

base::Status delete_session_folders(const std::string& identifier, const std::string& session) {
  if (!is_session_name(session)) return base::fail("\"" + session + "\" cannot name a web session");
  const SessionFolders folders = session_folders(identifier, session);
  // The cache first and the data folder with its mark last: a deletion cut short is finished
  // at the next start.
  for (const fs::path& folder : {folders.cache, folders.data}) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return base::fail("cannot delete " + folder.string() + ": " + ec.message());
  }
  return {};
}

std::vector<std::string> kept_sessions(const std::string& identifier) {
  const fs::path sessions = session_folders(identifier, "").data / kNamedSessionsFolder;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sessions, ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code marked;
    if (is_session_name(name) && !fs::exists(entry.path() / kRemovedMark, marked))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void delete_removed_sessions(const std::string& identifier) {
  const fs::path sessions = session_folders(identifier, "").data / kNamedSessionsFolder;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sessions, ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code marked;
    if (!is_session_name(name) || !fs::exists(entry.path() / kRemovedMark, marked)) continue;
    // What cannot be deleted now is tried again at the next start.
    (void)delete_session_folders(identifier, name);
  }
}

}  // namespace fw::webkit
