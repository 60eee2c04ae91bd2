// A click on a notification: remember its path for the next page, and take the main window
// there now if the app is running with one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "push/access.h"

namespace push {

inline constexpr const char* kMainWindowLabel = "main";

// The script that sends the current page to `path`. It only navigates when the page is the
// user's server (http or https): the app's own local pages (the Connect page) ignore it, and
// pick the path up through take_open_path instead.
std::string navigation_script(const std::string& path);

// Whether a payload's text is a path on the server: it starts with "/", and not with "//" or
// "/\\", which a browser would read as another host.
bool is_open_path(std::string_view path);

// `path` comes from the notification's payload. Anything but an open path (above) is ignored.
// Otherwise the path is stored for take_open_path and, when `app` is given, the main window (if
// there is one) is shown, focused and navigated on the main thread; errors there are ignored, since
// the stored path still reaches the next page. Any thread.
void route_notification_click(std::optional<std::string> path,
                              std::shared_ptr<const AppAccess> app);

}  // namespace push
