#include "shell/external.h"

#include "framework/outside_schemes.h"
#include "url/url.h"

namespace tarnwick {

base::Status open_external(const fw::AppHandle& app, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return base::fail(std::string(url::describe(parsed.error())));
  if (!fw::goes_outside(parsed->scheme()))
    return base::fail("Only web and email links open outside the app.");
  auto opener = app.url_opener();
  if (!opener) return base::fail(opener.error());
  return (*opener)->open(parsed->href());
}

base::Status notify(const fw::AppHandle& app, std::string_view title, std::string_view body) {
  auto notifier = app.notifier();
  if (!notifier) return base::fail(notifier.error());
  return (*notifier)->show(title, body);
}

}  // namespace tarnwick
