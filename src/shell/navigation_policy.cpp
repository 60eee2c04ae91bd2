#include "shell/navigation_policy.h"

#include "framework/assets.h"
#include "framework/outside_schemes.h"

namespace tarnwick {

NavigationVerdict policy_verdict(const url::Url& to, const OptionalUrl& saved_server) {
  const std::string scheme = to.scheme();
  if (scheme == fw::kLocalAssetScheme) {
    // A page that opened the error page by its address could make it stand anywhere.
    const std::string path = to.pathname();
    if (path.starts_with('/') && std::string_view(path).substr(1) == kErrorPageAsset)
      return NavigationVerdict::kRefuse;
    return NavigationVerdict::kAllow;
  }
  // The embedded pages are served on their own scheme only. A host name of the same look
  // ("tarnwick.localhost") is an ordinary address: it resolves to this machine, and would
  // let a page bring whatever listens there into the window.
  if (scheme == "about" || scheme == "data" || scheme == "blob") return NavigationVerdict::kAllow;
  // Only the origin counts: the saved address's path, query and fragment play no part.
  if (saved_server && url::same_scheme_host_port(to, *saved_server))
    return NavigationVerdict::kAllow;
  if (scheme == "https" && to.hostname() == kCloudflareChallengeHost)
    return NavigationVerdict::kAllow;
  if (fw::goes_outside(scheme)) return NavigationVerdict::kRefuseAndHandOff;
  return NavigationVerdict::kRefuse;
}

NavigationVerdict allow_navigation(const ServerUrlCell& server, SignInDetour& detour,
                                   const url::Url& to, const NavigationFacts& facts) {
  const OptionalUrl saved = server->get();
  if (auto verdict = detour.judge(to, facts, saved)) return *verdict;
  return policy_verdict(to, saved);
}

bool hands_off(const url::Url& to, const NavigationFacts& facts) {
  const std::string scheme = to.scheme();
  if (facts.download) return url::is_http_or_https(to);
  if (!fw::goes_outside(scheme)) return false;
  // An embedded video, map or sign-in widget of another site is refused in its frame; the
  // browser opens it only when the user clicked in that frame.
  return facts.main_frame || facts.user_gesture;
}

void send_outside(const fw::AppHandle& app, const url::Url& to, const NavigationFacts& facts) {
  if (hands_off(to, facts)) (void)app.open_outside(to.href(), facts.user_gesture);
}

}  // namespace tarnwick
