/*
 * Resolves relative paths with no leading slash, so by standard URL resolution a server address
 * ending in "/app/" gives "/app/tasks".
 */
#include "shell/server_urls.h"

namespace tarnwick {

base::Result<url::Url, url::ParseError> tasks_url(const url::Url& server) {
  return url::resolve(server, "tasks");
}

base::Result<url::Url, url::ParseError> my_day_url(const url::Url& server) {
  return url::resolve(server, "tasks/myday");
}

url::Url change_server_url(const url::Url& connect_page) {
  return url::with_query(connect_page, "change=1");
}

}  // namespace tarnwick
