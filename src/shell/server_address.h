// What the user typed as the server's address, made into the address the app keeps.
#pragma once

#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace tarnwick {

// What the user typed (or the Connect page sent), with a scheme added when it has none, trimmed,
// checked and normalized to scheme://[user@]host[:port]/.
base::Result<url::Url> normalize_server_address(std::string_view typed);

}  // namespace tarnwick
