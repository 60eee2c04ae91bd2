// Signing in away from the server. Servers behind a sign-in gateway or an identity provider
// send the person to another site and expect them back. That trip (a detour) stays in the
// window when the server itself starts it: a redirect in the answer to one of its pages, or an
// authorization request whose way back leads to it. While it lasts, the provider's own pages
// may move on (their form posts, redirects and a federated provider); a link the person
// clicks to anywhere else still goes to the browser. It ends when the window is back on the
// server. Detour pages are never the server: the window's home origin stays the server's, so
// they get neither the bridge nor the page script.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/window.h"
#include "shell/app_state.h"

namespace tarnwick {

// Whether `to` asks an identity provider to sign the person in and return to a page whose
// origin `returns_home` accepts: an OAuth 2.0 / OpenID Connect authorization request
// ("response_type" and "client_id" in the query, "redirect_uri" on such an origin) or a SAML
// request ("SAMLRequest") whose "RelayState" is an address on such an origin.
bool is_sign_in_request(const url::Url& to,
                        const std::function<bool(const url::Url&)>& returns_home);
// The same, returning to the server's origin.
bool is_sign_in_request(const url::Url& to, const url::Url& server);

// The value of the first `name` in a query ("a=1&b=x%20y", no "?"), decoded as a form is;
// nullopt when it is not there.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// One web view's detour, on the main thread.
class SignInDetour {
 public:
  // The verdict for a navigation of the window (or a request for a new window), which may
  // start the detour or carry it on; nullopt leaves the navigation to the ordinary policy.
  std::optional<fw::NavigationVerdict> judge(const url::Url& to, const fw::NavigationFacts& facts,
                                             const OptionalUrl& server);
  // A pop-up that opened at `to`: its detour starts there.
  void start(const url::Url& to);
  // The top-level page committed a document at `at`: back on the server (or on an embedded
  // page) ends the detour; a provider's page becomes the one the bar names.
  void committed(const url::Url& at, const OptionalUrl& server);
  // The person gave up: nothing more of the detour is let in, nor sent to the browser, until
  // the next page arrives.
  void cancel();

  bool active() const { return active_; }
  // The host the bar names ("auth.example.com"); empty: no bar.
  const std::string& bar_host() const { return bar_host_; }

 private:
  bool on_detour_origin(const url::Url& to) const;
  void enter(const url::Url& to);

  bool active_ = false;
  bool cancelled_ = false;
  // The origins the detour has been on, as "scheme://host:port".
  std::vector<std::string> origins_;
  std::string bar_host_;
};

// The sentence of the bar, for `host`.
std::string signing_in_text(const std::string& host);

}  // namespace tarnwick
