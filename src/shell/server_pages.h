// Every server's page at once, each a window of its own for the app, all in one toplevel:
// the open server's page is the "main" window, which owns the toplevel, and each other
// server's page is hosted there ("server:<id>"), running unseen until it is shown, so that its
// reminders, events and badge still arrive. The toplevel shows one of them at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

inline constexpr std::string_view kMainPage = "main";
// The label of the page a server's id was given when it was not the open one at start.
std::string page_label_for(std::string_view id);

// The page `label` was made for, with what the app knows of it.
std::optional<PageServer> page_server(const AppState& state, std::string_view label);
// The label of the page showing the server `id`; empty for none.
std::string page_of_server(const AppState& state, std::string_view id);

// Makes the page of the server `id` (or of the server about to be added under that id) in
// the window `host` (empty: a toplevel of its own), at `start_url` when set (else the
// Connect page).
struct ServerPageOptions {
  std::string label;
  std::string id;
  std::string session;
  OptionalUrl address;
  std::optional<url::Url> start_url;
  std::string host;
  bool start_hidden = false;
  // An address the Connect page fills in (and nothing more) when it opens.
  std::string fill_in;
  // Its page loaded (or failed to) and is on screen (WindowSpec::on_settled).
  std::function<void()> on_settled = {};
};
base::Result<std::shared_ptr<fw::Window>> open_server_page(const fw::AppHandle& app,
                                                           ServerPageOptions options);
// The pages of the servers that are not open, hidden, each loading its tasks at once.
void open_other_servers(const fw::AppHandle& app);

// The page the window shows now; null once the window is gone.
std::shared_ptr<fw::Window> shown_page(const fw::AppHandle& app);
// Shows the server `id`'s page in the window, as it was.
void switch_to_server(const fw::AppHandle& app, std::string_view id);
// Opens the Connect page for a server to add, in a page of its own in the window, with
// `fill_in` in its field when given; saving it adds the server.
void add_server(const fw::AppHandle& app, std::string_view fill_in = {});
// The list of servers changed (a name, an entry): it is saved, and the menus and the tray item
// show it.
void servers_changed(const fw::AppHandle& app, const ServerList& servers);
// The window shows the page `label` now: its server is the open one.
void page_shown(const fw::AppHandle& app, const std::string& label);

}  // namespace tarnwick
