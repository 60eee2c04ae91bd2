// Small UTF-8 helpers.
#pragma once

#include <string_view>

namespace base {

bool is_valid_utf8(std::string_view text);

// `text` without Unicode White_Space code points at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace base
