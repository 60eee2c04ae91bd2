// servers.json in the settings folder: read at start-up (a damaged one is kept aside for the
// person), brought in line with server.json, the open server's file (which the earlier
// version alone kept), and saved atomically.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "framework/app.h"
#include "shell/app_state.h"
#include "shell/server_list.h"

namespace tarnwick {

struct LoadedServerList {
  ServerList list;
  // servers.json could not be read: what the person is told, naming where it was kept.
  std::optional<std::string> damage;
};

// The list servers.json holds; an empty list when there is none. A damaged file is moved
// aside (never written over) and the list starts empty.
LoadedServerList load_server_list(const fw::AppHandle& app);

base::Status save_server_list(const fw::AppHandle& app, const ServerList& list);
// The same where a failure has nowhere to go but the log: a list that cannot be saved now is
// set right from server.json at the next start.
void save_server_list_or_say(const fw::AppHandle& app, const ServerList& list);

// Makes the list agree with the saved server of server.json: the open server is at that
// address (as set_server leaves them); with none open, the server at that address is, or a
// new one. The first server the list ever gets this way is an upgrade from the version with
// one server, whose web data it takes over (in_unnamed_session).
void adopt_saved_server(ServerList& list, const OptionalUrl& saved);

// Gives the servers an earlier version kept a zoom of their own: the open one the window's
// level it had (`saved`, read from zoom.json only then), each other one the actual size, as
// that version opened their pages.
void adopt_saved_zoom(ServerList& list, const std::function<double()>& saved);

// Moves the unnamed web session's data into the session of the server that takes it over,
// saving the list first so that a crash part-way is finished by the next start. A server
// whose data cannot be moved keeps using the unnamed session (its sign-ins are there), and
// the move is tried again at the next start.
void move_into_own_sessions(const fw::AppHandle& app, ServerList& list);

}  // namespace tarnwick
