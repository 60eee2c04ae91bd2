// What a launch asks of the app beyond showing it (tarnwick --server, --my-day,
// --add-server), in a form one instance hands to the running one, and what the app does with
// it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace tarnwick {

struct LaunchRequest {
  enum class Kind { kServer, kMyDay, kAddServer };
  Kind kind = Kind::kMyDay;
  std::string server;  // for kServer: a server's name or address, as the person gave it
  bool operator==(const LaunchRequest&) const = default;
};

// The request's text, as it travels to the running instance, and back; nothing for a text no
// launch sends.
std::string encode_launch_request(const LaunchRequest& request);
std::optional<LaunchRequest> decode_launch_request(std::string_view text);

// Shows the server the request names (by its name, or its address in any form the Connect page
// takes), or My Day, or the Connect page for a server to add. An address that is not in the
// list opens the Connect page filled in with it: nothing is added without the person.
void answer_launch_request(const fw::AppHandle& app, const LaunchRequest& request);

}  // namespace tarnwick
