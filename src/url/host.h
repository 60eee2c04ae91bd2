// The URL Standard's host parser and serializers (domains, IPv4, IPv6, opaque hosts).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace url::detail {

// Host parser. On success appends the serialized host to `out` and says what kind it is; on
// failure `out` may hold partial output. `input` must be valid UTF-8.
[[nodiscard]] base::Result<HostKind, ParseError> parse_host(std::string_view input, bool is_opaque,
                                                            std::string& out);

// The pieces the host parser is built from, exposed for tests.
[[nodiscard]] bool ends_in_a_number(std::string_view input);
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);
[[nodiscard]] std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
void serialize_ipv4(std::uint32_t address, std::string& out);
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out);

}  // namespace url::detail
