// The host parser's building blocks: the "ends in a number" rule, IPv4 and IPv6 parsing and
// serialization, checked against values worked out from the URL Standard's algorithms.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/host.h"

namespace {

using url::HostKind;
using url::detail::ends_in_a_number;
using url::detail::parse_host;
using url::detail::parse_ipv4;
using url::detail::parse_ipv6;

TEST(Host, EndsInANumber) {
  const std::pair<std::string_view, bool> cases[] = {
      {"1", true},    {"a.1", true},     {"a.1.", true}, {"a.0x", true}, {"a.0XfF", true},
      {"a.09", true}, {"a.0x1g", false}, {"a.b", false}, {"1.a", false}, {"a.", false},
      {".", false},   {"a.1a", false},   {"0x", true},   {"..", false},  {"a.1..", false},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ends_in_a_number(input), expected) << input;
  }
}

TEST(Host, Ipv4Numbers) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"1.2.3.4", 0x01020304},
      {"0x7f.1", 0x7F000001},
      {"0177.0.0.1", 0x7F000001},
      {"017700000001", 0x7F000001},
      {"1.0x10000", 0x01010000},
      {"255.255.255.255", 0xFFFFFFFF},
      {"0x", 0},
      {"0.0.0.0.", 0},
      {"1.2.3.4.", 0x01020304},
      {"1.2.3.4..", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"08", std::nullopt},
      {"0x1g", std::nullopt},
      {"4294967296", std::nullopt},
      {"1.256.1", std::nullopt},
      {"1.1.65536", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(parse_ipv4(input), expected) << input;
  }
}

TEST(Host, Ipv6PiecesAndCompression) {
  using Pieces = std::array<std::uint16_t, 8>;
  struct Case {
    std::string_view input;
    std::optional<Pieces> pieces;
    std::string_view serialized;
  };
  const Case cases[] = {
      {"::", Pieces{}, "::"},
      {"::1", Pieces{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {"1::", Pieces{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {"1:2::7:8", Pieces{1, 2, 0, 0, 0, 0, 7, 8}, "1:2::7:8"},
      {"1:0:0:2:0:0:0:3", Pieces{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
      {"0:f:0:0:f:f:0:0", Pieces{0, 0xF, 0, 0, 0xF, 0xF, 0, 0}, "0:f::f:f:0:0"},
      {"1:0:3:4:5:6:7:8", Pieces{1, 0, 3, 4, 5, 6, 7, 8}, "1:0:3:4:5:6:7:8"},
      {"FFFF::a:0", Pieces{0xFFFF, 0, 0, 0, 0, 0, 0xA, 0}, "ffff::a:0"},
      {"::ffff:1.2.3.4", Pieces{0, 0, 0, 0, 0, 0xFFFF, 0x0102, 0x0304}, "::ffff:102:304"},
      {"1:2:3:4:5:6:7::", Pieces{1, 2, 3, 4, 5, 6, 7, 0}, "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", Pieces{0, 2, 3, 4, 5, 6, 7, 8}, "0:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7:8:", std::nullopt, ""},
      {"1:2:3:4:5:6:7:8::", std::nullopt, ""},
      {":::", std::nullopt, ""},
      {"1:::2", std::nullopt, ""},
      {"::1.2.3.04", std::nullopt, ""},
      {"::1.2.3.4x", std::nullopt, ""},
      {"::1.2..3", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = parse_ipv6(c.input);
    ASSERT_EQ(parsed.has_value(), c.pieces.has_value());
    if (!parsed) continue;
    EXPECT_EQ(*parsed, *c.pieces);
    std::string out;
    url::detail::serialize_ipv6(*parsed, out);
    EXPECT_EQ(out, c.serialized);
  }
}

TEST(Host, Ipv4Serialization) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0, "0.0.0.0"},
      {0x7F000001, "127.0.0.1"},
      {0xFFFFFFFF, "255.255.255.255"},
      {0x0A00640A, "10.0.100.10"},
  };
  for (const auto& [address, expected] : cases) {
    std::string out;
    url::detail::serialize_ipv4(address, out);
    EXPECT_EQ(out, expected);
  }
}

// The URL Standard's host parsing examples, with isOpaque false and true.
TEST(Host, ParserKindsAndOpaqueness) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> domain_result;  // isOpaque = false
    std::optional<std::string_view> opaque_result;  // isOpaque = true
  };
  const Case cases[] = {
      {"EXAMPLE.COM", "example.com", "EXAMPLE.COM"},
      {"example%2Ecom", "example.com", "example%2Ecom"},
      {"fa\xC3\x9F.example", "xn--fa-hia.example", "fa%C3%9F.example"},
      {"0", "0.0.0.0", "0"},
      {"%30", "0.0.0.0", "%30"},
      {"0x", "0.0.0.0", "0x"},
      {"0xffffffff", "255.255.255.255", "0xffffffff"},
      {"[0:0::1]", "[::1]", "[::1]"},
      {"[0:0::1%5D", std::nullopt, std::nullopt},
      {"[0:0::%31]", std::nullopt, std::nullopt},
      {"09", std::nullopt, "09"},
      {"example.255", std::nullopt, "example.255"},
      {"example^example", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string domain_out;
    const auto domain = parse_host(c.input, false, domain_out);
    ASSERT_EQ(domain.has_value(), c.domain_result.has_value());
    if (domain) {
      EXPECT_EQ(domain_out, *c.domain_result);
    }
    std::string opaque_out;
    const auto opaque = parse_host(c.input, true, opaque_out);
    ASSERT_EQ(opaque.has_value(), c.opaque_result.has_value());
    if (opaque) {
      EXPECT_EQ(opaque_out, *c.opaque_result);
    }
  }
  std::string out;
  EXPECT_EQ(*parse_host("1.2.3.4", false, out), HostKind::kIpv4);
  out.clear();
  EXPECT_EQ(*parse_host("[::1]", true, out), HostKind::kIpv6);
  out.clear();
  EXPECT_EQ(*parse_host("a.b", false, out), HostKind::kDomain);
  out.clear();
  EXPECT_EQ(*parse_host("a.b", true, out), HostKind::kOpaque);
  out.clear();
  EXPECT_EQ(*parse_host("", true, out), HostKind::kEmpty);
}

}  // namespace
