/*
 * Polls one predicate whose cheap checks come first, so script runs only once the wanted address
 * has loaded.
 */
#include "settled_page.h"

#include "javascript.h"

namespace bench {

bool wait_until_settled_on(WebKitWebView* view, const std::string& address) {
  return e2e::run_until([&] {
    const char* uri = webkit_web_view_get_uri(view);
    // A null address must be ruled out before the string comparison.
    return uri && address == uri && !webkit_web_view_is_loading(view) &&
           e2e::run_js(view,
                       "document.readyState === 'complete' && "
                       "!document.body.classList.contains('checking')")
               .to_boolean();
  });
}

}  // namespace bench
