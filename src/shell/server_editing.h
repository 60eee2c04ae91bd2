// Renaming and removing a server of the list, each after a question in a small dialog over
// the window.
#pragma once

#include <string>

#include "framework/app.h"

namespace tarnwick {

// Asks for a name of the person's own for the server `id`; it then keeps it, whatever titles
// its page gives.
void rename_server(const fw::AppHandle& app, const std::string& id);

// Asks whether to remove the server `id`, then removes it: its page, its entry, its web
// session with everything it keeps (sign-ins, storage, caches), and its kept client
// certificate and pinned certificate. The last server is not removed: it can only be changed.
void remove_server(const fw::AppHandle& app, const std::string& id);

}  // namespace tarnwick
