// The schemes whose addresses go to the system's default application (the browser, the mail
// client) instead of into the window: the web and mail. Every path that sends an address
// outside asks here: the URL opener's command and its click listener, and the shell's
// navigation policy and its open_external command.
#pragma once

#include <algorithm>
#include <string_view>

namespace fw {

inline constexpr std::string_view kOutsideSchemes[] = {"http", "https", "mailto"};

// `scheme` as a parsed URL gives it: lower case, without the colon.
inline bool goes_outside(std::string_view scheme) {
  return std::find(std::begin(kOutsideSchemes), std::end(kOutsideSchemes), scheme) !=
         std::end(kOutsideSchemes);
}

}  // namespace fw
