// The shell's state of the server: the saved address, which the navigation policy holds too,
// the person's list of servers, and the Connect page's own address. (The launch's options are
// managed beside it: run.h.)
#pragma once

#include <memory>
#include <optional>

#include "base/locked.h"
#include "shell/server_list.h"

#include "url/url.h"

namespace tarnwick {

using base::Locked;

using OptionalUrl = std::optional<url::Url>;
// Shared with the navigation policy, so a newly saved server counts there at once.
using ServerUrlCell = std::shared_ptr<Locked<OptionalUrl>>;

struct AppState {
  ServerUrlCell server_url = std::make_shared<Locked<OptionalUrl>>();
  // servers.json as the app holds it; the open one's address is `server_url`'s.
  Locked<ServerList> servers;
  Locked<OptionalUrl> connect_page_url;
};

}  // namespace tarnwick
