/*
 * Wraps the embedded script's bytes and their separately stored size in a view, so nothing is
 * copied here.
 */
#include "shell/page_script.h"

#include <cstddef>
#include <cstdint>

namespace tarnwick::embedded {
extern const std::uint8_t page_script_js[];
extern const std::size_t page_script_js_size;
}  // namespace tarnwick::embedded

namespace tarnwick {

std::string_view page_script() {
  return {reinterpret_cast<const char*>(embedded::page_script_js), embedded::page_script_js_size};
}

}  // namespace tarnwick
