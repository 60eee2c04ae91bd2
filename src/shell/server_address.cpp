#include "shell/server_address.h"

#include <string>

#include "base/unicode.h"

namespace tarnwick {
namespace {

// Private networks and this machine are reached over plain http; anything else over https.
// The Connect page adds a scheme by a stricter rule of its own (only a leading "letters://"
// counts as one) before it probes; this rule looks for "://" anywhere, so the two differ on
// purpose and an address the page sends passes through here unchanged.
std::string with_scheme(std::string_view text) {
  if (text.find("://") != std::string_view::npos) return std::string(text);
  for (std::string_view local : {"localhost", "127.", "192.168.", "10."})
    if (text.starts_with(local)) return "http://" + std::string(text);
  return "https://" + std::string(text);
}

}  // namespace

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

}  // namespace tarnwick
