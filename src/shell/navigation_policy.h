// Which navigations stay in the window: the saved server, the embedded pages and a few
// harmless schemes. Refused web and mail addresses go to the default application instead.
#pragma once

#include <string_view>

#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

// Cloudflare Access puts its login challenge on this host in front of a tunnelled server.
inline constexpr std::string_view kCloudflareChallengeHost = "challenges.cloudflare.com";

// The embedded page the window shows in place of a server page that failed to load. It is
// never navigated to by address: the window shows it itself, at the failed address.
inline constexpr std::string_view kErrorPageAsset = "error.html";

enum class NavigationVerdict {
  kAllow,
  kRefuse,                // refused, nothing else happens
  kRefuseAndOpenOutside,  // refused and handed to the default application
};

NavigationVerdict judge_navigation(const url::Url& to, const OptionalUrl& saved_server);

// The window's navigation predicate: judges `to` against the current saved server and hands
// refused web and mail addresses to the URL opener (its failures are ignored).
bool allow_navigation(const fw::AppHandle& app, const ServerUrlCell& server, const url::Url& to);

}  // namespace tarnwick
