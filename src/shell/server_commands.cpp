#include "shell/server_commands.h"

#include <charconv>
#include <chrono>
#include <cstdint>

#include "framework/settings_file.h"
#include "shell/certificates.h"
#include "shell/server_address.h"
#include "shell/server_list_store.h"
#include "shell/server_pages.h"
#include "shell/server_store.h"
#include "shell/server_urls.h"
#include "shell/tray.h"
#include "shell/zoom.h"

namespace tarnwick {

namespace {

std::optional<std::string> without_trailing_slashes(const OptionalUrl& saved) {
  if (!saved) return std::nullopt;
  std::string text = saved->href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> get_server(const AppState& state) {
  return without_trailing_slashes(state.server_url->get());
}

std::optional<std::string> get_server(const AppState& state, std::string_view page_label) {
  if (auto page = page_server(state, page_label))
    return without_trailing_slashes(page->address->get());
  return get_server(state);
}

std::optional<url::Url> start_at_tasks(const fw::AppHandle& app, const AppState& state) {
  auto text = get_server(state);
  if (!text) return std::nullopt;
  auto address = normalize_server_address(*text);
  if (!address) return std::nullopt;
  // Confirming the server would write server.json anew (set_server), which may fail and then
  // needs the Connect page to say so.
  if (fw::SettingsFile(app, kServerFileName).read() != server_file_contents(*address))
    return std::nullopt;
  if (address->scheme() == "https") {
    // The web view accepts a pinned certificate for its host on any port, the Connect page's
    // check only on the port it was trusted for: with a pin for another port of this host,
    // only the check can tell.
    const auto port = address->effective_port();
    auto certificates = app.state<CertificateState>();
    const CertificatePins pins = certificates ? certificates->pins.get() : CertificatePins{};
    for (const CertificatePin& pin : pins)
      if (pin.host == address->hostname() && (!port || pin.port != *port)) return std::nullopt;
  }
  auto tasks = tasks_url(*address);
  if (!tasks) return std::nullopt;
  return *tasks;
}

base::Status set_server(const fw::AppHandle& app, fw::Window* window, AppState& state,
                        std::string_view typed) {
  auto address = normalize_server_address(typed);
  if (!address) return base::fail(address.error());

  // The page's own server; a page that is no server's (none the shell made) stands for the
  // open one, as the one window did.
  const std::string label = window ? window->label() : std::string(kMainPage);
  std::optional<PageServer> page = page_server(state, label);
  const bool shown = label == state.shown_page.get();
  if (shown) {
    const fw::SettingsFile file(app, kServerFileName);
    // Every launch with a saved server confirms it again; the file already says so, and
    // writing it anew would wait for the disk (two syncs) on the way to the tasks page.
    const std::string contents = server_file_contents(*address);
    if (file.read() != contents)
      if (auto written = file.write(contents); !written) return written;
  }

  // The policy must see the new server before the window goes there, or it would send the
  // tasks page to the browser.
  if (page) page->address->set(*address);
  if (shown || !page) state.server_url->set(*address);
  // The page's server moves to the address; a page opened to add one adds it, under the id
  // whose session its Connect page has used. A list that cannot be saved now is set right
  // from server.json at the next start.
  std::string id;
  // A server added keeps the zoom the person chose on its Connect page.
  const double page_zoom = window ? window->zoom() : kActualSize;
  const ServerList servers = state.servers.update([&](ServerList& list) {
    ServerEntry* entry = page ? list.find(page->id) : list.open_server();
    if (!entry) {
      // Under the page's id, which names the session it has used (ids are never reused).
      std::uint64_t wanted = 0;
      if (page &&
          std::from_chars(page->id.data(), page->id.data() + page->id.size(), wanted).ec ==
              std::errc() &&
          wanted > list.next_id)
        list.next_id = wanted;
      entry = &list.add(*address);
      entry->zoom = page_zoom;
    }
    move_server(*entry, *address);
    id = entry->id;
    if (shown) {
      list.open = entry->id;
      entry->last_opened =
          std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    }
    return list;
  });
  if (page && page->id != id) state.pages.update([&](auto& pages) { pages[label].id = id; });
  save_server_list_or_say(app, servers);
  // A certificate pinned for this host, for this server, now counts in its session.
  trust_pinned_certificates_of(app, *servers.find(id));
  app.rebuild_menu();
  show_tray_item(app);

  auto tasks = tasks_url(*address);
  if (!tasks) return base::fail(std::string(url::describe(tasks.error())));
  if (!window) return base::fail("the window is closed");
  return window->navigate(*tasks);
}

}  // namespace tarnwick
