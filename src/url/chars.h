// Byte classes and percent-encode sets of the URL Standard, as tables built at compile time.
//
// The parser works on UTF-8 bytes. Every percent-encode set contains all code points above
// U+007E, so percent-encoding each byte of a (valid) UTF-8 sequence gives exactly the UTF-8
// percent-encoding of its code point; that lets us encode byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

// Percent-encode sets, as bits. Each set is a superset of the one before it, except that the
// fragment set is not contained in the query set (U+0060 `), hence separate bits.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  kComponentSet = 1 << 6,
};

constexpr bool in_c0_control_set(unsigned c) { return c < 0x20 || c > 0x7E; }

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    // C0 control percent-encode set: C0 controls and all code points greater than U+007E (~).
    const bool c0 = in_c0_control_set(c);
    if (c0) bits |= kC0ControlSet;
    // Fragment percent-encode set: C0 control set and U+0020 SPACE, ", <, >, `.
    if (c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`') bits |= kFragmentSet;
    // Query percent-encode set: C0 control set and U+0020 SPACE, ", #, <, >.
    const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (query) bits |= kQuerySet;
    // Special-query percent-encode set: query set and U+0027 (').
    if (query || c == '\'') bits |= kSpecialQuerySet;
    // Path percent-encode set: query set and ?, ^, `, {, }.
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    if (path) bits |= kPathSet;
    // Userinfo percent-encode set: path set and /, :, ;, =, @, [ to ], |.
    const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                          (c >= '[' && c <= ']') || c == '|';
    if (userinfo) bits |= kUserinfoSet;
    // Component percent-encode set: userinfo set and $ to &, +, ",".
    if (userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',') bits |= kComponentSet;
    table[c] = bits;
  }
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_set(unsigned char c, EncodeSet set) { return (kEncodeTable[c] & set) != 0; }

// Appends `input` to `out`, percent-encoding every byte in `set` with upper-case hex digits.
inline void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* p = input.data();
  const char* const end = p + input.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !in_set(static_cast<unsigned char>(*p), set)) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const auto byte = static_cast<unsigned char>(*p++);
    const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escaped, 3);
  }
}

constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
constexpr int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Forbidden host code points and forbidden domain code points (the former plus C0 controls, '%'
// and U+007F DELETE). Only ASCII is ever forbidden.
constexpr bool is_forbidden_host_code_point(unsigned c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
constexpr bool is_forbidden_domain_code_point(unsigned c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

constexpr std::array<bool, 256> make_domain_forbidden_table() {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 128; ++c) table[c] = is_forbidden_domain_code_point(c);
  return table;
}
inline constexpr std::array<bool, 256> kForbiddenDomain = make_domain_forbidden_table();

}  // namespace url::detail
