#include "shell/server_list_store.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "base/files.h"
#include "framework/settings_file.h"
#include "shell/zoom.h"

namespace tarnwick {
namespace {

constexpr std::string_view kDamagedSuffix = ".damaged";

// A list started anew (servers.json missing or damaged) gives no id whose session is still on
// disk: a new server would find there the sign-ins of the one that had it (cookies ignore the
// port, so even one on the same host).
ServerList fresh_list(const fw::AppHandle& app) {
  ServerList list;
  for (const std::string& name : app.kept_sessions()) {
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (error == std::errc() && end == name.data() + name.size() && id >= list.next_id)
      list.next_id = id + 1;
  }
  return list;
}

}  // namespace

LoadedServerList load_server_list(const fw::AppHandle& app) {
  const fw::SettingsFile file(app, kServerListFileName);
  auto text = file.read();
  if (!text) return {fresh_list(app), std::nullopt};
  auto list = parse_server_list(*text);
  if (list) return {std::move(*list), std::nullopt};

  // Written over, the file would take with it servers the person may want back.
  auto kept = base::keep_aside(*file.path(), kDamagedSuffix);
  std::string notice = "The list of servers could not be read (" + list.error() + "). ";
  notice += kept ? "It was kept as " + kept->filename().string() + "."
                 : "It could not be kept aside (" + kept.error() + ") and stays as it is.";
  std::fprintf(stderr, "tarnwick: %s: %s\n", file.path()->c_str(), notice.c_str());
  return {fresh_list(app), std::move(notice)};
}

base::Status save_server_list(const fw::AppHandle& app, const ServerList& list) {
  return fw::SettingsFile(app, kServerListFileName).write(server_list_contents(list));
}

void save_server_list_or_say(const fw::AppHandle& app, const ServerList& list) {
  if (auto saved = save_server_list(app, list); !saved)
    std::fprintf(stderr, "tarnwick: the list of servers was not saved: %s\n",
                 saved.error().c_str());
}

void adopt_saved_server(ServerList& list, const OptionalUrl& saved) {
  if (!saved) return;
  if (ServerEntry* shown = list.open_server()) return move_server(*shown, *saved);
  for (const ServerEntry& entry : list.servers)
    if (entry.address == *saved) {
      list.open = entry.id;
      return;
    }
  const bool first_ever = list.next_id == 1;
  ServerEntry& added = list.add(*saved);
  // The earlier version kept one server, and its sign-ins in the one session it had, and the
  // one zoom of its window.
  added.in_unnamed_session = first_ever;
  if (first_ever) added.zoom.reset();
  list.open = added.id;
}

void adopt_saved_zoom(ServerList& list, const std::function<double()>& saved) {
  for (ServerEntry& entry : list.servers)
    if (!entry.zoom) entry.zoom = entry.id == list.open ? saved() : kActualSize;
}

void move_into_own_sessions(const fw::AppHandle& app, ServerList& list) {
  bool saved = false;
  for (ServerEntry& entry : list.servers) {
    if (!entry.in_unnamed_session) continue;
    if (!std::exchange(saved, true)) (void)save_server_list(app, list);
    if (auto moved = app.move_unnamed_session_into(entry.id); moved) {
      entry.in_unnamed_session = false;
    } else {
      // Nothing was lost: the data stays where the unnamed session finds it, and the
      // server's pages go on using that session until a later start can move it.
      std::fprintf(stderr, "tarnwick: the sign-ins of %s stay in the shared folders: %s\n",
                   entry.address.href().c_str(), moved.error().c_str());
    }
  }
}

}  // namespace tarnwick
