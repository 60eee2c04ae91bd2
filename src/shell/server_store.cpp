/*
 * Turns the text of server.json into an address and an address into that text; writing the file is
 * left to callers.
 */
#include "shell/server_store.h"

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "framework/settings_file.h"

namespace tarnwick {

std::optional<std::filesystem::path> server_file_path(const fw::AppHandle& app) {
  return fw::SettingsFile(app, kServerFileName).path();
}

OptionalUrl load_server_address(const std::optional<std::filesystem::path>& file) {
  auto text = fw::SettingsFile(file).read();
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which the is_object() test below
  // turns away.
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto member = doc.find("server");
  if (member == doc.end() || !member->is_string()) return std::nullopt;
  auto address = url::parse(member->get_ref<const std::string&>());
  if (!address) return std::nullopt;
  return *address;
}

// Callers compare this text with the file's to skip a needless write, so equal addresses must give
// equal text.
std::string server_file_contents(const url::Url& address) {
  return nlohmann::json{{"server", address.href()}}.dump();
}

}  // namespace tarnwick
