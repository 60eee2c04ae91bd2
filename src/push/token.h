// The device token as the server wants it: every byte as two lowercase hex digits.
#pragma once

#include <cstddef>
#include <string>

namespace push {

std::string hex_token(const void* bytes, std::size_t length);

}  // namespace push
