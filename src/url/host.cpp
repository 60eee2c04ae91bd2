#include "url/host.h"

#include <unicode/uidna.h>

#include <cstring>
#include <vector>

#include "url/chars.h"
#include "url/utf8.h"

namespace url::detail {
namespace {

// ---------------------------------------------------------------------------------------------
// IDNA

// One UTS #46 processor for the whole program, with the options the domain parser names:
// CheckBidi, CheckJoiners, nontransitional processing, and no STD3 rules. ICU's UTS46 objects are
// immutable and safe to share between threads.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

// ICU always checks hyphens and DNS lengths; the relaxed ToASCII the host parser uses turns
// CheckHyphens and VerifyDnsLength off, so those findings are not failures.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Unicode ToASCII with the relaxed parameters, appending to `out`. False on failure.
bool unicode_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return false;
  char stack_buffer[256];
  std::vector<char> heap_buffer;
  char* dest = stack_buffer;
  std::int32_t capacity = sizeof stack_buffer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), dest,
                               capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap_buffer.resize(static_cast<std::size_t>(length) + 1);
      dest = heap_buffer.data();
      capacity = length + 1;
      continue;
    }
    if (U_FAILURE(status)) return false;
    if ((info.errors & ~kIgnoredIdnaErrors) != 0) return false;
    out.append(dest, static_cast<std::size_t>(length));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// IPv4

// Larger than any value an IPv4 part may take; saturating here keeps huge inputs from wrapping.
constexpr std::uint64_t kIpv4Overflow = std::uint64_t{1} << 33;

// IPv4 number parser. Returns nullopt for failure; the value saturates at kIpv4Overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 3-5. Pick the radix from a "0x"/"0X" or "0" prefix.
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 7-8. Every code point must be a radix-R digit; the value is their number.
  std::uint64_t value = 0;
  for (char ch : input) {
    unsigned digit;
    if (is_ascii_digit(ch)) {
      digit = static_cast<unsigned>(ch - '0');
    } else if (radix == 16 && is_ascii_hex_digit(ch)) {
      digit = static_cast<unsigned>(hex_value(ch));
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kIpv4Overflow) value = kIpv4Overflow;
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Opaque hosts and domains

base::Result<HostKind, ParseError> parse_opaque_host(std::string_view input, std::string& out) {
  // Non-special URLs may have an empty host ("sc://?x"); it is the empty host, not an opaque one.
  if (input.empty()) return HostKind::kEmpty;
  // 1. A forbidden host code point is a failure. (Steps 2-3 only note validation errors.)
  for (char ch : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) {
      return base::fail(ParseError::kInvalidHostCharacter);
    }
  }
  // 4. UTF-8 percent-encode input using the C0 control percent-encode set.
  append_percent_encoded(out, input, kC0ControlSet);
  return HostKind::kOpaque;
}

// Domain parser (beStrict false), appending the ASCII domain to `out`.
base::Result<HostKind, ParseError> parse_domain(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  if (is_ascii(domain)) {
    // 5. An ASCII domain is lowercased, whatever Unicode ToASCII would say of it; checking the
    // forbidden domain code points (step 8) on the way.
    out.resize(start + domain.size());
    char* dest = out.data() + start;
    for (char ch : domain) {
      if (kForbiddenDomain[static_cast<unsigned char>(ch)]) {
        return base::fail(ParseError::kInvalidHostCharacter);
      }
      *dest++ = ascii_lower(ch);
    }
  } else {
    // 6. Otherwise run domain parser ToASCII with beStrict false; failure is failure.
    if (!unicode_to_ascii(domain, out)) return base::fail(ParseError::kInvalidDomain);
    // 8. If result contains a forbidden domain code point, then return failure.
    for (std::size_t i = start; i < out.size(); ++i) {
      if (kForbiddenDomain[static_cast<unsigned char>(out[i])]) {
        return base::fail(ParseError::kInvalidHostCharacter);
      }
    }
  }
  // 7. If result is the empty string, then return failure.
  if (out.size() == start) return base::fail(ParseError::kInvalidDomain);
  return HostKind::kDomain;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool ends_in_a_number(std::string_view input) {
  // 2-3. Strictly split on '.', dropping one trailing empty item.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // 4. Let last be the last item.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 5. Non-empty and only ASCII digits.
  if (!last.empty()) {
    bool all_digits = true;
    for (char ch : last) all_digits = all_digits && is_ascii_digit(ch);
    if (all_digits) return true;
  }
  // 6. Or a valid IPv4 number ("0x" followed by hex digits).
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1-2. Strictly split on '.'; a trailing empty item is dropped if it is not the only one.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = input.find('.', begin);
    const std::string_view part =
        input.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    // 4. More than four parts is a failure.
    if (count == 4) return std::nullopt;
    // 6. Each part must parse as an IPv4 number.
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  // 8. Any but the last number greater than 255 is a failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 9. The last number must be below 256^(5 - count).
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  // 10-14. Combine.
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // 1-4.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t length_of_input = input.size();
  auto c = [&]() -> int {
    return pointer < length_of_input ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  // 5. A leading ':' must be the start of "::".
  if (c() == ':') {
    if (pointer + 1 >= length_of_input || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 6.1 Nine pieces is too many.
    if (piece_index == 8) return std::nullopt;
    // 6.2 A ':' here starts a compression.
    if (c() == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3-6.4 Up to four hex digits.
    unsigned value = 0;
    int length = 0;
    while (length < 4 && c() != -1 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(c()));
      ++pointer;
      ++length;
    }
    // 6.5 A '.' means the rest is an IPv4 address in dotted-decimal form.
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (c() == -1 || !is_ascii_digit(c())) return std::nullopt;
        while (c() != -1 && is_ascii_digit(c())) {
          const int number = c() - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(
            address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // 6.6 A ':' ends the piece, but may not end the input.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      // 6.7 Anything else is an invalid code point.
      return std::nullopt;
    }
    // 6.9-6.10
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. Move the pieces after the compression to the end.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Without compression there must be exactly eight pieces.
    return std::nullopt;
  }
  return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  char text[16];
  char* p = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned n = (address >> shift) & 0xFF;
    if (n >= 100) *p++ = static_cast<char>('0' + n / 100);
    if (n >= 10) *p++ = static_cast<char>('0' + n / 10 % 10);
    *p++ = static_cast<char>('0' + n % 10);
    if (shift != 0) *p++ = '.';
  }
  out.append(text, static_cast<std::size_t>(p - text));
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // Find the IPv6 address compressed piece index: the first longest run of two or more zeros.
  int longest_index = -1, longest_size = 1, found_index = -1, found_size = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index = -1;
      found_size = 0;
    } else {
      if (found_index == -1) found_index = i;
      ++found_size;
    }
  }
  const int compress = found_size > longest_size ? found_index : longest_index;

  static constexpr char kHex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    const unsigned piece = address[static_cast<std::size_t>(i)];
    if (ignore0 && piece == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    // Shortest lowercase hexadecimal.
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

base::Result<HostKind, ParseError> parse_host(std::string_view input, bool is_opaque,
                                              std::string& out) {
  // 1. "[...]" is an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return base::fail(ParseError::kInvalidIpv6Address);
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return base::fail(ParseError::kInvalidIpv6Address);
    out.push_back('[');
    serialize_ipv6(*address, out);
    out.push_back(']');
    return HostKind::kIpv6;
  }
  // 2. Hosts of non-special URLs are opaque.
  if (is_opaque) return parse_opaque_host(input, out);

  // 5. Percent-decode, then UTF-8 decode; bytes that are not UTF-8 would decode to U+FFFD, which
  // the domain parser rejects, so they fail here directly.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = url::percent_decode(input);
    domain = decoded;
    if (!is_ascii(domain) && !is_valid_utf8(domain)) return base::fail(ParseError::kInvalidDomain);
  }

  // 6-7. Domain parser.
  const std::size_t start = out.size();
  const auto kind = parse_domain(domain, out);
  if (!kind) return kind;

  // 8. A domain that ends in a number must be an IPv4 address.
  const std::string_view ascii_domain(out.data() + start, out.size() - start);
  if (ends_in_a_number(ascii_domain)) {
    const auto ipv4 = parse_ipv4(ascii_domain);
    if (!ipv4) return base::fail(ParseError::kInvalidIpv4Address);
    out.resize(start);
    serialize_ipv4(*ipv4, out);
    return HostKind::kIpv4;
  }
  // 9. Return asciiDomain.
  return HostKind::kDomain;
}

}  // namespace url::detail
