#include "shell/navigation_policy.h"

#include "framework/assets.h"
#include "framework/outside_schemes.h"

namespace tarnwick {

NavigationVerdict judge_navigation(const url::Url& to, const OptionalUrl& saved_server) {
  const std::string scheme = to.scheme();
  if (scheme == fw::kLocalAssetScheme) return NavigationVerdict::kAllow;
  // The host form of the local-asset origin has no port: "tarnwick.localhost" resolves to this
  // machine, and with any port it would let a page bring any local service into the window.
  if (to.has_host() && to.hostname() == fw::kLocalAssetHost && !to.port_number())
    return NavigationVerdict::kAllow;
  if (scheme == "about" || scheme == "data" || scheme == "blob") return NavigationVerdict::kAllow;
  // Only the origin counts: the saved address's path, query and fragment play no part.
  if (saved_server && url::same_scheme_host_port(to, *saved_server))
    return NavigationVerdict::kAllow;
  if (scheme == "https" && to.hostname() == kCloudflareChallengeHost)
    return NavigationVerdict::kAllow;
  if (fw::goes_outside(scheme)) return NavigationVerdict::kRefuseAndOpenOutside;
  return NavigationVerdict::kRefuse;
}

bool allow_navigation(const fw::AppHandle& app, const ServerUrlCell& server, const url::Url& to) {
  switch (judge_navigation(to, server->get())) {
    case NavigationVerdict::kAllow:
      return true;
    case NavigationVerdict::kRefuseAndOpenOutside:
      if (auto opener = app.url_opener()) (void)(*opener)->open(to.href());
      return false;
    case NavigationVerdict::kRefuse:
      return false;
  }
  return false;
}

}  // namespace tarnwick
