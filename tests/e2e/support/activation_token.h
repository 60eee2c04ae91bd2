// Activation tokens from the Wayland compositor (xdg-activation), minted as a launcher or a
// notification service does before it asks another program to show a window.
#pragma once

#include <optional>
#include <string>

namespace e2e {

// A fresh token from the compositor of GTK's display, asked for with no seat and no input
// serial, as a launcher that did not start from a key or a click asks; nullopt on X11 or on a
// compositor without the protocol. (GTK's own launch context names the serial of the last
// input event, which a session without input devices has none of, and the compositor then
// refuses the token.)
std::optional<std::string> mint_activation_token();

}  // namespace e2e
