// Waiting for the app's window to show a page and be done with it, for the benchmarks that
// drive the real app.
#pragma once

#include "framework/webkit/webkit_api.h"

#include <string>

namespace bench {

// Waits until `view` shows `address`, loaded, with its document complete and, on the Connect
// page, its check of the server over; false when that does not come in time.
bool wait_until_settled_on(WebKitWebView* view, const std::string& address);

}  // namespace bench
