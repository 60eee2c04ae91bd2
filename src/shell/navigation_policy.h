// Which navigations stay in the window: the saved server, the embedded pages and a few
// harmless schemes. Refused web and mail addresses may go to the default application instead.
#pragma once

#include <string_view>

#include "framework/app.h"
#include "shell/app_state.h"
#include "shell/sign_in.h"

namespace tarnwick {

using fw::NavigationFacts;
using fw::NavigationVerdict;

// Cloudflare Access puts its login challenge on this host in front of a tunnelled server.
inline constexpr std::string_view kCloudflareChallengeHost = "challenges.cloudflare.com";

// The embedded page the window shows in place of a server page that failed to load. It is
// never navigated to by address: the window shows it itself, at the failed address.
inline constexpr std::string_view kErrorPageAsset = "error.html";

// The ordinary policy: where `to` may go with `saved_server` saved.
NavigationVerdict policy_verdict(const url::Url& to, const OptionalUrl& saved_server);

// The window's navigation predicate: a sign-in detour first (which may let another site in,
// or keep a detour page from the embedded pages), then the ordinary policy.
NavigationVerdict allow_navigation(const ServerUrlCell& server, SignInDetour& detour,
                                   const url::Url& to, const NavigationFacts& facts);

// Whether a refused address (or a web download) goes to the default application: a frame
// of another site opens nothing unless the user clicked in it, and downloads go out only
// over the web.
bool hands_off(const url::Url& to, const NavigationFacts& facts);

// The window's hand-off handler: sends what `hands_off` lets go to the default application,
// which holds back what no user gesture started (its failures are ignored).
void send_outside(const fw::AppHandle& app, const url::Url& to, const NavigationFacts& facts);

}  // namespace tarnwick
