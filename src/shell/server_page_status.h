// What a server's page tells of its server while it runs. Its title names the server (until
// the person renames it). A page that waits for the person or for the server marks the server
// as needing attention in the lists of servers, until a page of the server is back: the
// Connect page saying the server did not answer, the error page, the certificate page, or a
// sign-in away from the server (a gateway's or identity provider's pages).
#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"
#include "shell/app_state.h"

namespace tarnwick {

// Said after a server's label in the lists of servers.
inline constexpr std::string_view kNeedsAttention = " \u2014 needs attention";

// What a top-level page committed at `at` makes of the mark of its server at `server`.
enum class Attention { kNeeded, kCleared, kUnchanged };
Attention attention_at(const url::Url& at, const OptionalUrl& server);

// Sets the hooks of `spec`, the page `label` of the app's server pages, that follow its title
// and its state; after prepare_sign_in, whose page hook it keeps.
void watch_server_page(fw::WindowSpec& spec, const fw::AppHandle& app, const std::string& label);

// Whether the page of the server `id` needs the person's attention.
bool needs_attention(const AppState& state, std::string_view id);

}  // namespace tarnwick
