#include "shell/sign_in.h"

#include <algorithm>

#include "framework/assets.h"
#include "framework/outside_schemes.h"

namespace tarnwick {
namespace {

bool on_server(const url::Url& to, const OptionalUrl& server) {
  return server && url::same_scheme_host_port(to, *server);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding of one name or value.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// An address the provider is told to return to, when it is an absolute web address.
std::optional<url::Url> return_address(std::string_view query, std::string_view name) {
  auto text = query_value(query, name);
  if (!text) return std::nullopt;
  auto address = url::parse(*text);
  if (!address || !url::is_http_or_https(*address)) return std::nullopt;
  return *address;
}

}  // namespace

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

bool is_sign_in_request(const url::Url& to,
                        const std::function<bool(const url::Url&)>& returns_home) {
  if (!url::is_http_or_https(to)) return false;
  const std::string query = to.query();
  if (query_value(query, "response_type") && query_value(query, "client_id")) {
    auto back = return_address(query, "redirect_uri");
    return back && returns_home(*back);
  }
  if (query_value(query, "SAMLRequest")) {
    auto back = return_address(query, "RelayState");
    return back && returns_home(*back);
  }
  return false;
}

bool is_sign_in_request(const url::Url& to, const url::Url& server) {
  return is_sign_in_request(
      to, [&](const url::Url& back) { return url::same_scheme_host_port(back, server); });
}

std::optional<fw::NavigationVerdict> SignInDetour::judge(const url::Url& to,
                                                         const fw::NavigationFacts& facts,
                                                         const OptionalUrl& server) {
  using fw::NavigationVerdict;
  // No window opens but a sign-in pop-up that returns to the server; every other web or mail
  // address a page opens goes outside, the server's own included.
  if (facts.new_window) {
    if (server && is_sign_in_request(to, *server)) return NavigationVerdict::kOpenPopup;
    return fw::goes_outside(to.scheme()) ? NavigationVerdict::kRefuseAndHandOff
                                         : NavigationVerdict::kRefuse;
  }
  // Given up: what the detour still sends the window to goes nowhere, until the server's page
  // (on its way) arrives.
  if (cancelled_ && url::is_http_or_https(to) && !on_server(to, server))
    return NavigationVerdict::kRefuse;
  if (!active_) {
    if (!facts.main_frame || !url::is_http_or_https(to) || on_server(to, server))
      return std::nullopt;
    // The server (or the gateway in front of it) answered one of its own pages with a
    // redirect elsewhere, or the page asked a provider to sign the person in and come back.
    const bool server_redirect =
        facts.redirect && facts.redirected_from && on_server(*facts.redirected_from, server);
    if (server_redirect || (server && is_sign_in_request(to, *server))) {
      enter(to);
      return NavigationVerdict::kAllow;
    }
    return std::nullopt;
  }
  // The embedded pages hold the app's own rights: no detour page leads there.
  if (to.scheme() == fw::kLocalAssetScheme) return NavigationVerdict::kRefuse;
  if (!url::is_http_or_https(to)) return std::nullopt;
  if (on_server(to, server) || on_detour_origin(to)) return NavigationVerdict::kAllow;
  // The provider's own redirects and form posts, and a provider it federates to.
  const bool federated = is_sign_in_request(
      to, [&](const url::Url& back) { return on_server(back, server) || on_detour_origin(back); });
  if (facts.main_frame && (facts.redirect || facts.form_submission || federated)) {
    enter(to);
    return NavigationVerdict::kAllow;
  }
  // Anywhere else (a provider's help page) is another site.
  return NavigationVerdict::kRefuseAndHandOff;
}

void SignInDetour::committed(const url::Url& at, const OptionalUrl& server) {
  const std::string scheme = at.scheme();
  if (scheme == "about" || scheme == "data" || scheme == "blob") return;
  cancelled_ = false;
  if (active_ && url::is_http_or_https(at) && !on_server(at, server)) {
    bar_host_ = at.hostname();
    return;
  }
  active_ = false;
  origins_.clear();
  bar_host_.clear();
}

void SignInDetour::cancel() {
  cancelled_ = active_;
  active_ = false;
  origins_.clear();
}

bool SignInDetour::on_detour_origin(const url::Url& to) const {
  return std::find(origins_.begin(), origins_.end(), to.origin()) != origins_.end();
}

void SignInDetour::start(const url::Url& to) { enter(to); }

void SignInDetour::enter(const url::Url& to) {
  active_ = true;
  if (!on_detour_origin(to)) origins_.push_back(to.origin());
  // Named at once, before the page arrives: nothing of another site is ever shown unmarked.
  bar_host_ = to.hostname();
}

std::string signing_in_text(const std::string& host) { return "Signing in at " + host; }

}  // namespace tarnwick
