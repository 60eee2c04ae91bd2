// UTF-8 checks and the Encoding Standard's "UTF-8 decode" replacement behaviour, on bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace url::detail {

// Length of the valid UTF-8 sequence starting at `p` (1 to 4), or 0 when the bytes there are not
// one. Follows the Encoding Standard's UTF-8 decoder: no overlongs, no surrogates, nothing above
// U+10FFFF. Sets `maximal_subpart` to how many bytes form the longest valid prefix (at least 1),
// which is what one U+FFFD replaces.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end,
                                        std::size_t& maximal_subpart) {
  const unsigned char lead = p[0];
  maximal_subpart = 1;
  if (lead < 0x80) return 1;
  std::size_t needed;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (p + i >= end || p[i] < lower || p[i] > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
    maximal_subpart = i + 1;
  }
  return needed + 1;
}

inline bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

inline bool is_valid_utf8(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t subpart;
    const std::size_t n = utf8_sequence_length(p, end, subpart);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Appends `s` to `out`, replacing each invalid sequence (maximal subpart) with U+FFFD.
inline void append_utf8_replacing_invalid(std::string& out, std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
  while (p < end) {
    std::size_t subpart;
    const std::size_t n = utf8_sequence_length(p, end, subpart);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      p += subpart;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
}

}  // namespace url::detail
