// Every address the shell itself sends the window to.
#pragma once

#include "base/result.h"
#include "url/url.h"

namespace tarnwick {

// "tasks" resolved against the saved address: where a newly saved server opens.
base::Result<url::Url, url::ParseError> tasks_url(const url::Url& server);
// "tasks/myday" resolved against the saved address: the Go menu's My Day.
base::Result<url::Url, url::ParseError> my_day_url(const url::Url& server);
// The Connect page with the query "change=1": it shows its form instead of forwarding.
url::Url change_server_url(const url::Url& connect_page);

}  // namespace tarnwick
