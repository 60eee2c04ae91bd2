// The commands server pages and the Connect page call (notify, set_badge, get_server,
// set_server, request_push, open_external, check_certificate, trust_certificate,
// take_open_path) and their dispatcher.
#pragma once

#include "framework/app.h"

namespace tarnwick {

// The application's one command handler: exact, case-sensitive names; string arguments read
// in order; synchronous commands answered at once on the main thread, request_push on the
// async runtime. Returns false for a name it does not know.
bool dispatch_command(const fw::AppHandle& app, const fw::Invocation& call,
                      const fw::Responder& reply);

}  // namespace tarnwick
