#include "shell/server_store.h"

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "framework/settings_file.h"
#include "shell/server_urls.h"

namespace tarnwick {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Private networks and this machine are reached over plain http; anything else over https.
// The Connect page adds a scheme by a stricter rule of its own (only a leading "letters://"
// counts as one) before it probes; this rule looks for "://" anywhere, so the two differ on
// purpose and an address the page sends passes through here unchanged.
std::string with_scheme(std::string_view text) {
  if (text.find("://") != std::string_view::npos) return std::string(text);
  for (std::string_view local : {"localhost", "127.", "192.168.", "10."})
    if (starts_with(text, local)) return "http://" + std::string(text);
  return "https://" + std::string(text);
}

}  // namespace

std::optional<std::filesystem::path> server_file_path(const fw::AppHandle& app) {
  return fw::SettingsFile(app, kServerFileName).path();
}

OptionalUrl load_server_address(const std::optional<std::filesystem::path>& file) {
  auto text = fw::SettingsFile(file).read();
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto member = doc.find("server");
  if (member == doc.end() || !member->is_string()) return std::nullopt;
  auto address = url::parse(member->get_ref<const std::string&>());
  if (!address) return std::nullopt;
  return *address;
}

base::Result<url::Url> normalize_server_address(std::string_view typed) {
  std::string_view trimmed = base::trim_unicode_whitespace(typed);
  if (trimmed.empty()) return base::fail("Type the address of your tarnwick server.");

  auto parsed = url::parse(with_scheme(trimmed));
  if (!parsed) return base::fail("That doesn't look like a web address.");
  if (!url::is_http_or_https(*parsed))
    return base::fail("The address must start with http:// or https://");
  if (!parsed->has_host() || parsed->hostname().empty())
    return base::fail("That address has no host name.");

  return url::with_root_path_only(*parsed);
}

std::string server_file_contents(const url::Url& address) {
  return nlohmann::json{{"server", address.href()}}.dump();
}

std::optional<std::string> get_server(const AppState& state) {
  OptionalUrl saved = state.server_url->get();
  if (!saved) return std::nullopt;
  std::string text = saved->href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

base::Status set_server(const fw::AppHandle& app, fw::Window* window, AppState& state,
                        std::string_view typed) {
  auto address = normalize_server_address(typed);
  if (!address) return base::fail(address.error());

  const fw::SettingsFile file(app, kServerFileName);
  // Every launch with a saved server confirms it again; the file already says so, and
  // writing it anew would wait for the disk (two syncs) on the way to the tasks page.
  const std::string contents = server_file_contents(*address);
  if (file.read() != contents)
    if (auto written = file.write(contents); !written) return written;

  // The policy must see the new server before the window goes there, or it would send the
  // tasks page to the browser.
  state.server_url->set(*address);

  auto tasks = tasks_url(*address);
  if (!tasks) return base::fail(std::string(url::describe(tasks.error())));
  if (!window) return base::fail("the window is closed");
  return window->navigate(*tasks);
}

}  // namespace tarnwick
