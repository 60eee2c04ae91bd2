#pragma once

#include <string_view>

namespace tarnwick {

// The script every server page of the main window gets at document start (page_script.js,
// embedded unchanged when the shell is built).
std::string_view page_script();

}  // namespace tarnwick
