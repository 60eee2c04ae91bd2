// The shell's state of the server: the saved address, which the navigation policy holds too,
// the person's list of servers, and the Connect page's own address. (The launch's options are
// managed beside it: run.h.)
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/locked.h"
#include "shell/server_list.h"

#include "url/url.h"

namespace tarnwick {

using base::Locked;

using OptionalUrl = std::optional<url::Url>;
// Shared with the navigation policy, so a newly saved server counts there at once.
using ServerUrlCell = std::shared_ptr<Locked<OptionalUrl>>;

// One server's page (server_pages.h): the server's id, the address its navigation policy
// holds as its own (unset until its Connect page saves one), and whether it waits for the
// person or the server (server_page_status.h).
struct PageServer {
  std::string id;
  ServerUrlCell address = std::make_shared<Locked<OptionalUrl>>();
  bool needs_attention = false;
};

struct AppState {
  // The open server's address: the one server.json holds.
  ServerUrlCell server_url = std::make_shared<Locked<OptionalUrl>>();
  // The servers' pages by window label, and the label of the one the window shows.
  Locked<std::map<std::string, PageServer, std::less<>>> pages;
  Locked<std::string> shown_page{std::string("main")};
  // servers.json as the app holds it; the open one's address is `server_url`'s.
  Locked<ServerList> servers;
  Locked<OptionalUrl> connect_page_url;
};

}  // namespace tarnwick
