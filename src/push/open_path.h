// The path of the last notification the user clicked, kept until a page asks for it: a click
// can arrive before any page is loaded (the click launched the app), and then the first page
// to load opens it.
#pragma once

#include <optional>
#include <string>

namespace push {

// Replaces whatever is waiting; the latest click wins.
void store_open_path(std::string path);
// Takes the waiting path and leaves nothing behind.
std::optional<std::string> take_open_path();

}  // namespace push
