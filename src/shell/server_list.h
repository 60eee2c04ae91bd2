// The person's servers, in the order they were added, and the text of servers.json that keeps
// them. Each server has an id of its own that names its web session (its cookies, storage and
// caches), so an id is never given twice, even after its server is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace tarnwick {

inline constexpr std::string_view kServerListFileName = "servers.json";

struct ServerEntry {
  std::string id;
  url::Url address;  // as set_server normalises it
  // The host until the server's page gives a title, then that title; what the person chose
  // once they renamed it.
  std::string name;
  bool renamed = false;
  std::optional<std::chrono::sys_seconds> last_opened;
  // The server's cookies, storage and caches are still in the app's unnamed web session,
  // where the version with one server kept them: they move into its own before its pages
  // open, and stay there while they cannot be moved.
  bool in_unnamed_session = false;
  // The page's zoom, which the person chose for this server. Nothing for a server an earlier
  // version kept, which had one zoom for the window (zoom.json).
  std::optional<double> zoom;
  bool operator==(const ServerEntry&) const = default;
};

struct ServerList {
  std::vector<ServerEntry> servers;
  std::uint64_t next_id = 1;
  std::string open;  // the id of the server the window shows; empty for none
  bool operator==(const ServerList&) const = default;

  ServerEntry* find(std::string_view id);
  const ServerEntry* find(std::string_view id) const;
  ServerEntry* open_server() { return find(open); }
  const ServerEntry* open_server() const { return find(open); }

  // Appends a server at `address` under the next id, named after its host.
  ServerEntry& add(const url::Url& address);
  // The id the next server added gets.
  std::string next_server_id() const { return std::to_string(next_id); }
  // The web session of the open server's pages; with none open, the session of the server
  // the window's Connect page is about to add, so that what it keeps is that server's.
  std::string open_session() const;
};

// The name a server at `address` has until its page gives a title: its host, with the port.
std::string server_name_for(const url::Url& address);
// The web session of `entry`'s pages (WindowSpec::session).
std::string session_of(const ServerEntry& entry);
// `entry` now lives at `address`: its name follows, unless the person chose it.
void move_server(ServerEntry& entry, const url::Url& address);
// The name a page's title gives its server: the title without a leading count ("(3) Tasks",
// "(99+) Tasks"), which a page puts there as it changes and would make the name change with
// it, in one line of a length a menu can show; nothing for a title that is only a count.
std::optional<std::string> server_name_from_title(std::string_view title);
// A name as a label in a list takes it: on one line (line breaks and other control characters
// become spaces, and runs of spaces one), without the spaces around it.
std::string server_name_on_one_line(std::string_view text);
// The server's page now has `title`: the name follows, unless the person chose it; true when
// the name changed.
bool follow_page_title(ServerEntry& entry, std::string_view title);

// The file's text: indented JSON, readable by a person.
std::string server_list_contents(const ServerList& list);
// The list `text` holds; an error saying what is wrong with a file that is damaged (not JSON,
// a server without a usable address or id, an id given twice, ...). A damaged entry damages
// the whole file: the next write would lose it.
base::Result<ServerList> parse_server_list(std::string_view text);

}  // namespace tarnwick
