/*
 * Turns raw bytes into hex text, high nibble first: 0x0f, 0xa0 becomes "0fa0".
 */
#include "push/token.h"

namespace push {

std::string hex_token(const void* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // Null gives empty text, whatever the length.
  if (bytes == nullptr) return text;
  text.reserve(length * 2);
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[p[i] >> 4]);
    text.push_back(kDigits[p[i] & 0x0f]);
  }
  return text;
}

}  // namespace push
