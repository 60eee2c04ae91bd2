#include "push/click.h"

#include <nlohmann/json.hpp>

#include "push/open_path.h"

namespace push {

std::string navigation_script(const std::string& path) {
  // A JSON string is a valid JavaScript string literal. Bytes that are not UTF-8 become
  // U+FFFD rather than an exception.
  std::string literal =
      nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "if (location.protocol.startsWith('http')) { location.assign(" + literal + ") }";
}

bool is_open_path(std::string_view path) {
  // "//host/x" and "/\\host/x" start with "/" too, but a browser reads them as another
  // host: a payload must not be able to send the window, or the browser, off the server.
  return !path.empty() && path.front() == '/' &&
         (path.size() == 1 || (path[1] != '/' && path[1] != '\\'));
}

void route_notification_click(std::optional<std::string> path,
                              std::shared_ptr<const AppAccess> app) {
  if (!path || !is_open_path(*path)) return;
  store_open_path(*path);
  if (!app) return;
  // Window lookups and operations belong on the main thread, so all of it is posted.
  (void)app->post_to_main([app, script = navigation_script(*path)] {
    std::shared_ptr<WindowOps> window = app->window(kMainWindowLabel);
    if (!window) return;
    (void)window->show();
    (void)window->focus();
    (void)window->eval(script);
  });
}

}  // namespace push
