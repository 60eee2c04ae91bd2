/*
 * Carries a launch's request as one line of text and acts on it. encode_launch_request() and
 * decode_launch_request() mirror each other through the shared constants, so a change to one needs
 * the same in the other. answer_launch_request() takes the decoded form and looks the server up in
 * the current list only then.
 */
#include "shell/launch_request.h"

#include <algorithm>
#include <cctype>

#include "shell/app_state.h"
#include "shell/menu.h"
#include "shell/server_address.h"
#include "shell/server_pages.h"

namespace tarnwick {
namespace {

// The prefix keeps a server's name apart from the fixed words: one called "my-day" travels as
// "server:my-day".
constexpr std::string_view kServerPrefix = "server:";
constexpr std::string_view kMyDay = "my-day";
constexpr std::string_view kAddServer = "add-server";

// Sizes are compared first because std::equal gets no end for b. The casts matter too:
// std::tolower is undefined for a negative char.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The id of the server `given` names: its name first (as the list shows it, in any case),
// then its address.
std::optional<std::string> server_named(const ServerList& list, std::string_view given) {
  // All names are tried before any address, and among equal names the first in the list wins.
  for (const ServerEntry& entry : list.servers)
    if (same_name(entry.name, given)) return entry.id;
  if (auto address = normalize_server_address(given))
    for (const ServerEntry& entry : list.servers)
      if (entry.address == *address) return entry.id;
  return std::nullopt;
}

}  // namespace

std::string encode_launch_request(const LaunchRequest& request) {
  switch (request.kind) {
    case LaunchRequest::Kind::kServer:
      return std::string(kServerPrefix) + request.server;
    case LaunchRequest::Kind::kMyDay:
      return std::string(kMyDay);
    case LaunchRequest::Kind::kAddServer:
      return std::string(kAddServer);
  }
  // Reached only by a value outside the enum; decode_launch_request() turns the empty text down.
  return {};
}

std::optional<LaunchRequest> decode_launch_request(std::string_view text) {
  if (text == kMyDay) return LaunchRequest{.kind = LaunchRequest::Kind::kMyDay, .server = {}};
  if (text == kAddServer)
    return LaunchRequest{.kind = LaunchRequest::Kind::kAddServer, .server = {}};
  // "server:" alone is refused, while "server:home" gives "home".
  if (text.starts_with(kServerPrefix) && text.size() > kServerPrefix.size())
    return LaunchRequest{.kind = LaunchRequest::Kind::kServer,
                         .server = std::string(text.substr(kServerPrefix.size()))};
  return std::nullopt;
}

void answer_launch_request(const fw::AppHandle& app, const LaunchRequest& request) {
  switch (request.kind) {
    case LaunchRequest::Kind::kMyDay:
      go_to_my_day(app);
      return;
    case LaunchRequest::Kind::kAddServer:
      add_server(app);
      return;
    case LaunchRequest::Kind::kServer:
      if (auto id = server_named(app.state<AppState>()->servers.get(), request.server))
        switch_to_server(app, *id);
      else
        add_server(app, request.server);
      return;
  }
}

}  // namespace tarnwick
