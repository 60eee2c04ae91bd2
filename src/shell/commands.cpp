#include "shell/commands.h"

#include <optional>
#include <string>

#include "framework/command_args.h"
#include "push/app.h"
#include "push/open_path.h"
#include "shell/app_state.h"
#include "shell/badge.h"
#include "shell/certificates.h"
#include "shell/server_commands.h"
#include "shell/server_pages.h"

namespace tarnwick {
using fw::settle;
using fw::string_arg;

namespace {

std::string notification_title(const fw::AppHandle& app, std::string_view label,
                               const std::string& title) {
  auto state = app.state<AppState>();
  const ServerList servers = state->servers.get();
  if (servers.servers.size() < 2) return title;
  auto page = page_server(*state, label);
  const ServerEntry* entry = page ? servers.find(page->id) : nullptr;
  return entry ? entry->name + ": " + title : title;
}

}  // namespace

bool dispatch_command(const fw::AppHandle& app, const fw::Invocation& call,
                      const fw::Responder& reply) {
  const std::string& name = call.command;
  if (name == "notify") {
    auto title = string_arg(call, "title", reply);
    if (!title) return true;
    auto body = string_arg(call, "body", reply);
    if (!body) return true;
    // Within the window's notification budget; never waits for the service. With several
    // servers the title says whose reminder it is.
    app.notify(call.window_label, notification_title(app, call.window_label, *title), *body,
               [reply](base::Status shown) { settle(reply, shown); });
    return true;
  }
  if (name == "set_badge") {
    // A whole number from 0 up, or null for a badge without one (the launcher has no such
    // mark, so it shows none); the page script has checked it as the web's API does.
    auto count = call.args.find("count");
    if (count == call.args.end() || !(count->is_null() || count->is_number_integer()) ||
        (count->is_number_integer() && count->get<std::int64_t>() < 0)) {
      reply.reject("count must be a whole number from 0 up, or null");
      return true;
    }
    set_badge(
        app, call.window_label,
        count->is_null() ? std::nullopt : std::optional<std::int64_t>(count->get<std::int64_t>()));
    reply.resolve(nullptr);
    return true;
  }
  if (name == "get_server") {
    auto state = app.state<AppState>();
    auto server = get_server(*state, call.window_label);
    reply.resolve(server ? fw::Json(*server) : fw::Json(nullptr));
    return true;
  }
  if (name == "set_server") {
    auto state = app.state<AppState>();
    auto address = string_arg(call, "url", reply);
    if (!address) return true;
    settle(reply, set_server(app, call.window.get(), *state, *address));
    return true;
  }
  if (name == "request_push") {
    // Waits up to a minute for the system: never on the main thread.
    push::start_request_push(app, reply);
    return true;
  }
  if (name == "open_external") {
    auto address = string_arg(call, "url", reply);
    if (!address) return true;
    // Through the app's one way out, which holds unasked hand-offs to one every few seconds.
    settle(reply, app.open_outside(*address, call.user_gesture));
    return true;
  }
  if (name == "check_certificate") {
    auto address = string_arg(call, "url", reply);
    if (!address) return true;
    check_certificate(app, *address, reply);
    return true;
  }
  if (name == "trust_certificate") {
    auto address = string_arg(call, "url", reply);
    if (!address) return true;
    auto sha256 = string_arg(call, "sha256", reply);
    if (!sha256) return true;
    settle(reply, trust_certificate(app, *address, *sha256));
    return true;
  }
  if (name == "take_open_path") {
    auto path = push::take_open_path();
    reply.resolve(path ? fw::Json(*path) : fw::Json(nullptr));
    return true;
  }
  return false;
}

}  // namespace tarnwick
