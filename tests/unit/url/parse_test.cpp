// Parsing and serializing, as tables: input, optional base, and the expected href (or failure).
// Expected values come from the URL Standard's algorithms and worked examples.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "url/url.h"

namespace {

struct Case {
  std::string_view input;
  std::optional<std::string_view> base;  // nullopt: no base
  std::optional<std::string_view> href;  // nullopt: parsing fails
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << "input=\"" << c.input << "\" base=\"" << c.base.value_or("(none)") << "\"";
}

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c);
    std::optional<url::Url> base;
    if (c.base) {
      auto parsed_base = url::parse(*c.base);
      ASSERT_TRUE(parsed_base) << "base does not parse";
      base = *parsed_base;
    }
    const auto result = url::parse(c.input, base ? &*base : nullptr);
    if (!c.href) {
      EXPECT_FALSE(result) << "parsed as " << result->href();
      continue;
    }
    ASSERT_TRUE(result) << "failed: " << url::describe(result.error());
    EXPECT_EQ(result->href(), *c.href);
    // The serialization of a URL parses back to itself.
    const auto again = url::parse(result->href());
    ASSERT_TRUE(again) << "serialization does not parse";
    EXPECT_EQ(again->href(), result->href());
  }
}

constexpr std::nullopt_t kFails = std::nullopt;
constexpr std::nullopt_t kNoBase = std::nullopt;

TEST(UrlParse, SpecialSchemes) {
  check_cases({
      {"HTTP://MyServer:9876", kNoBase, "http://myserver:9876/"},
      {"https://host:443", kNoBase, "https://host/"},
      {"http://host:80/", kNoBase, "http://host/"},
      {"http://host:0080/", kNoBase, "http://host/"},
      {"https://host:80/", kNoBase, "https://host:80/"},
      {"ws://h:80/", kNoBase, "ws://h/"},
      {"wss://h:443", kNoBase, "wss://h/"},
      {"ftp://h:21/", kNoBase, "ftp://h/"},
      {"http://h:65535/", kNoBase, "http://h:65535/"},
      {"http://h:/", kNoBase, "http://h/"},
      {"https:example.org", kNoBase, "https://example.org/"},
      {"https://////example.com///", kNoBase, "https://example.com///"},
      {"http:\\\\h\\a\\b", kNoBase, "http://h/a/b"},
      {"https://example.org//", kNoBase, "https://example.org//"},
      {"https://example.com/[]?[]#[]", kNoBase, "https://example.com/[]?[]#[]"},
      {"https://example/%?%#%", kNoBase, "https://example/%?%#%"},
      {"https://example/%25?%25#%25", kNoBase, "https://example/%25?%25#%25"},
      {"http://h?q", kNoBase, "http://h/?q"},
      {"http://h#f", kNoBase, "http://h/#f"},
      {"http://h/?#", kNoBase, "http://h/?#"},
  });
}

TEST(UrlParse, SpecialSchemeFailures) {
  check_cases({
      {"https://", kNoBase, kFails},
      {"http://?", kNoBase, kFails},
      {"http://#", kNoBase, kFails},
      {"http:///", kNoBase, kFails},
      {"http://:80/", kNoBase, kFails},
      {"http://user@/", kNoBase, kFails},
      {"http://h:65536/", kNoBase, kFails},
      {"http://h:99999999999999999999/", kNoBase, kFails},
      {"http://h:8a/", kNoBase, kFails},
      {"https://example.com:demo", kNoBase, kFails},
      {"https://ex ample.org/", kNoBase, kFails},
      {"http://[www.example.com]/", kNoBase, kFails},
      {"myserver/go?to=http://x", kNoBase, kFails},
      {"example", kNoBase, kFails},
      {"", kNoBase, kFails},
      {"//h/", kNoBase, kFails},
  });
}

TEST(UrlParse, NonSpecialSchemes) {
  check_cases({
      {"localhost:9876", kNoBase, "localhost:9876"},
      {"mailto:User@Example.COM", kNoBase, "mailto:User@Example.COM"},
      {"sc:", kNoBase, "sc:"},
      {"sc://", kNoBase, "sc://"},
      {"sc://?x", kNoBase, "sc://?x"},
      {"sc://h", kNoBase, "sc://h"},
      {"sc://EXAMPLE.COM/", kNoBase, "sc://EXAMPLE.COM/"},
      {"SC://h:1/", kNoBase, "sc://h:1/"},
      {"sc://h:80/", kNoBase, "sc://h:80/"},
      {"sc:/a/b", kNoBase, "sc:/a/b"},
      {"sc:/a\\b", kNoBase, "sc:/a\\b"},
      {"web+demo:/.//not-a-host/", kNoBase, "web+demo:/.//not-a-host/"},
      {"web+demo:/path/..//not-a-host/", kNoBase, "web+demo:/.//not-a-host/"},
      {"a1+-.b:x", kNoBase, "a1+-.b:x"},
      {"javascript:alert(1)", kNoBase, "javascript:alert(1)"},
      {"sc:a ?q", kNoBase, "sc:a%20?q"},
      {"sc:a #f", kNoBase, "sc:a%20#f"},
      {"sc:a  b", kNoBase, "sc:a  b"},
      {"sc://user@/", kNoBase, kFails},
      {"sc://:1/", kNoBase, kFails},
      {"sc://a b/", kNoBase, kFails},
      {"sc://h:x/", kNoBase, kFails},
      // "1sc:" does not start with an ASCII alpha, so it is not a scheme.
      {"1sc:x", kNoBase, kFails},
  });
}

TEST(UrlParse, Credentials) {
  check_cases({
      {"http://user:pass@host/", kNoBase, "http://user:pass@host/"},
      {"http://user:@host/", kNoBase, "http://user@host/"},
      {"http://:pass@host/", kNoBase, "http://:pass@host/"},
      {"http://@host/", kNoBase, "http://host/"},
      {"http://:@host/", kNoBase, "http://host/"},
      {"http://us er:p@ss@host/", kNoBase, "http://us%20er:p%40ss@host/"},
      {"http://a@b@c:1@host/", kNoBase, "http://a%40b%40c:1@host/"},
      {"http://a:b:c@host/", kNoBase, "http://a:b%3Ac@host/"},
      {"sc://u;=[]|{}^`:p@h", kNoBase, "sc://u%3B%3D%5B%5D%7C%7B%7D%5E%60:p@h"},
      {"http://\xC3\xA9:\xC3\xA9@h/", kNoBase, "http://%C3%A9:%C3%A9@h/"},
      {"https://user:password@example.org/", kNoBase, "https://user:password@example.org/"},
      // The host after the credentials may not be empty.
      {"http://u:p@/x", kNoBase, kFails},
      {"http://u@:80/", kNoBase, kFails},
  });
}

TEST(UrlParse, RelativeResolution) {
  constexpr std::string_view base = "http://a/b/c/d;p?q";
  check_cases({
      {"g", base, "http://a/b/c/g"},
      {"./g", base, "http://a/b/c/g"},
      {"g/", base, "http://a/b/c/g/"},
      {"/g", base, "http://a/g"},
      {"//g", base, "http://g/"},
      {"?y", base, "http://a/b/c/d;p?y"},
      {"g?y", base, "http://a/b/c/g?y"},
      {"#s", base, "http://a/b/c/d;p?q#s"},
      {"g#s", base, "http://a/b/c/g#s"},
      {"", base, "http://a/b/c/d;p?q"},
      {".", base, "http://a/b/c/"},
      {"./", base, "http://a/b/c/"},
      {"..", base, "http://a/b/"},
      {"../g", base, "http://a/b/g"},
      {"../..", base, "http://a/"},
      {"../../../g", base, "http://a/g"},
      {"/./g", base, "http://a/g"},
      {"/../g", base, "http://a/g"},
      {"g.", base, "http://a/b/c/g."},
      {"..g", base, "http://a/b/c/..g"},
      {"g;x=1/../y", base, "http://a/b/c/y"},
      {"\\g", base, "http://a/g"},
      {"\\\\g\\x", base, "http://g/x"},
      {"http:g", base, "http://a/b/c/g"},
      {"http:", base, "http://a/b/c/d;p?q"},
      {"http://h", base, "http://h/"},
      {"https:g", base, "https://g/"},
      {"sc:g", base, "sc:g"},
      {"..%2f", base, "http://a/b/c/..%2f"},
      {"  \t g\n ", base, "http://a/b/c/g"},
      {"g\th", base, "http://a/b/c/gh"},
      {"hello:world", "https://example.com/", "hello:world"},
      {"https:example.org", "https://example.com/", "https://example.com/example.org"},
      {"\\example\\..\\demo/.\\", "https://example.com/", "https://example.com/demo/"},
      {"example", "https://example.com/demo", "https://example.com/example"},
      {"#f", "http://a/b?q#old", "http://a/b?q#f"},
      {"", "http://a/b?q#old", "http://a/b?q"},
      {"x", "http://u:p@a:81/b", "http://u:p@a:81/x"},
      {"//h2/x", "http://u:p@a:81/b", "http://h2/x"},
  });
}

TEST(UrlParse, RelativeToNonSpecialAndOpaqueBases) {
  check_cases({
      {"../c", "sc://h/a/b", "sc://h/c"},
      {"\\x", "sc://h/a/b", "sc://h/a/\\x"},
      {"//h2", "sc://h/a/b", "sc://h2"},
      {"?q", "sc://h/a/b", "sc://h/a/b?q"},
      {"c", "sc:/a/b", "sc:/a/c"},
      {"//h", "sc:/a/b", "sc://h"},
      {"#f", "mailto:x?y", "mailto:x?y#f"},
      {"y", "mailto:x", kFails},
      {"?y", "mailto:x", kFails},
      {"", "mailto:x", kFails},
  });
}

TEST(UrlParse, DotSegments) {
  check_cases({
      {"http://h/a/./b/../c", kNoBase, "http://h/a/c"},
      {"http://h/a/..", kNoBase, "http://h/"},
      {"http://h/a/.", kNoBase, "http://h/a/"},
      {"http://h/a/%2e%2e", kNoBase, "http://h/"},
      {"http://h/a/%2E%2e/b", kNoBase, "http://h/b"},
      {"http://h/a/.%2E/b", kNoBase, "http://h/b"},
      {"http://h/a/%2e./b", kNoBase, "http://h/b"},
      {"http://h/a/%2e/b", kNoBase, "http://h/a/b"},
      {"http://h/..", kNoBase, "http://h/"},
      {"http://h/../../x", kNoBase, "http://h/x"},
      {"http://h/a/...", kNoBase, "http://h/a/..."},
      {"http://h/a/%2e%2", kNoBase, "http://h/a/%2e%2"},
      {"http://h/a/..\\b", kNoBase, "http://h/b"},
      {"https://example.com/././foo", kNoBase, "https://example.com/foo"},
      {"https://EXAMPLE.com/../x", kNoBase, "https://example.com/x"},
      {"sc://h/a/../../x", kNoBase, "sc://h/x"},
      {"sc://h/a/..\\b", kNoBase, "sc://h/a/..\\b"},
      {"sc:/a/..", kNoBase, "sc:/"},
      {"sc:/..//x", kNoBase, "sc:/.//x"},
  });
}

TEST(UrlParse, PercentEncodingPerComponent) {
  check_cases({
      // Path percent-encode set: space " < > ` { } ^ plus non-ASCII; ' and | stay.
      {"http://h/ \"<>`{}^|'\xC3\xA9", kNoBase, "http://h/%20%22%3C%3E%60%7B%7D%5E|'%C3%A9"},
      // Special-query set: space " < > ' and non-ASCII; ` { } ^ | stay.
      {"http://h/?a b\"<>`'{}^|\xC3\xA9", kNoBase, "http://h/?a%20b%22%3C%3E`%27{}^|%C3%A9"},
      // Query set of non-special URLs leaves ' alone.
      {"sc://h/?'\"", kNoBase, "sc://h/?'%22"},
      // Fragment set: space " < > ` and non-ASCII; ' { } # stay.
      {"http://h/#a b\"<>`'{}#\xC3\xA9", kNoBase, "http://h/#a%20b%22%3C%3E%60'{}#%C3%A9"},
      // Existing percent sequences, valid or not, are kept.
      {"http://h/%41%zz?%41%zz#%41%zz", kNoBase, "http://h/%41%zz?%41%zz#%41%zz"},
      // C0 controls and DEL are encoded everywhere.
      {std::string_view("http://h/\x01\x7F?\x01#\x01x", 16), kNoBase, "http://h/%01%7F?%01#%01x"},
      // Opaque paths use the C0 control set only.
      {"sc:a\x01"
       "b \"<>{}\xC3\xA9",
       kNoBase, "sc:a%01b \"<>{}%C3%A9"},
      {"https://example.org/foo bar", kNoBase, "https://example.org/foo%20bar"},
      {"https://example.org/\xF0\x9F\x92\xA9", kNoBase, "https://example.org/%F0%9F%92%A9"},
  });
}

TEST(UrlParse, InputCleanup) {
  check_cases({
      {"  http://h/  ", kNoBase, "http://h/"},
      {"\x01\x1Fhttp://h/\x1F", kNoBase, "http://h/"},
      {"ht\ttp://h\n/a\rb", kNoBase, "http://h/ab"},
      {"http://h/a b ", kNoBase, "http://h/a%20b"},
      // Invalid UTF-8 decodes to U+FFFD, one per maximal invalid subsequence.
      {"http://h/a\xFF"
       "b",
       kNoBase, "http://h/a%EF%BF%BDb"},
      {"http://h/\xE0\xA0", kNoBase, "http://h/%EF%BF%BD"},
      {"http://h/\xC0\xAF", kNoBase, "http://h/%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xED\xA0\x80", kNoBase, "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xF4\x90\x80\x80", kNoBase, "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"sc:\xFF", kNoBase, "sc:%EF%BF%BD"},
      {std::string_view("http://h/a\0b", 12), kNoBase, "http://h/a%00b"},
  });
}

TEST(UrlParse, FileUrls) {
  check_cases({
      {"file:///C|/demo", kNoBase, "file:///C:/demo"},
      {"..", "file:///C:/demo", "file:///C:/"},
      {"file://localhost/", kNoBase, "file:///"},
      {"file://loc%61lhost/", kNoBase, "file:///"},
      {"file://LOCALHOST/x", kNoBase, "file:///x"},
      {"file://host/x", kNoBase, "file://host/x"},
      {"file://HOST/x", kNoBase, "file://host/x"},
      {"file://1.2.3.4/", kNoBase, "file://1.2.3.4/"},
      {"file://[::1]/", kNoBase, "file://[::1]/"},
      {"file:c:\\foo\\bar.html", kNoBase, "file:///c:/foo/bar.html"},
      {"file:/C|/x", kNoBase, "file:///C:/x"},
      {"file://C|/x", kNoBase, "file:///C:/x"},
      {"file://c:", kNoBase, "file:///c:"},
      {"file:///C:/..", kNoBase, "file:///C:/"},
      {"file:///C:/a/../../..", kNoBase, "file:///C:/"},
      {"file:///x/C|/y", kNoBase, "file:///x/C|/y"},
      {"file:///a/../../b", kNoBase, "file:///b"},
      {"file:", kNoBase, "file:///"},
      {"file:/", kNoBase, "file:///"},
      {"file://", kNoBase, "file:///"},
      {"file:\\\\h\\x", kNoBase, "file://h/x"},
      {"file:?q", kNoBase, "file:///?q"},
      {"file://example.com:8080/", kNoBase, kFails},
      {"file://u@h/", kNoBase, kFails},
      {"/x", "file:///C:/a/b", "file:///C:/x"},
      {"//host/x", "file:///C:/a/b", "file://host/x"},
      {"file:x", "file:///a/b", "file:///a/x"},
      {"x", "file://h/a/b", "file://h/a/x"},
      {"?q", "file:///a/b?z", "file:///a/b?q"},
      {"#f", "file:///a/b?z", "file:///a/b?z#f"},
      {"", "file:///a/b?z#y", "file:///a/b?z"},
      {"C|/x", "file:///a/b", "file:///C:/x"},
      {"C|", "file:///a/b", "file:///C:"},
      {"/C|/x", "file:///D:/a", "file:///C:/x"},
      {"..", "file://h/C:/a", "file://h/C:/"},
  });
}

TEST(UrlParse, HostKindsThroughTheParser) {
  check_cases({
      {"http://EXAMPLE.COM/", kNoBase, "http://example.com/"},
      {"http://example.com./", kNoBase, "http://example.com./"},
      {"http://a..b/", kNoBase, "http://a..b/"},
      {"http://a%41.com/", kNoBase, "http://aa.com/"},
      {"http://ex%61mple.com/", kNoBase, "http://example.com/"},
      // An ASCII domain is kept (lowercased) even when it is not valid Punycode.
      {"http://XN--A/", kNoBase, "http://xn--a/"},
      {"http://a%20b/", kNoBase, kFails},
      {"http://exa%23mple.org", kNoBase, kFails},
      {"http://%zz.com/", kNoBase, kFails},
      {"http://example^example/", kNoBase, kFails},
      {"http://a<b/", kNoBase, kFails},
      {"http://a|b/", kNoBase, kFails},
      {"http://a\x7F"
       "b/",
       kNoBase, kFails},
      {"http://%7F/", kNoBase, kFails},
      {"http://%00/", kNoBase, kFails},
      // Opaque hosts: kept as written, non-ASCII percent-encoded, and no domain rules.
      {"sc://\xC3\xB1.test/", kNoBase, "sc://%C3%B1.test/"},
      {"sc://a%20b/", kNoBase, "sc://a%20b/"},
      {"sc://%zz/", kNoBase, "sc://%zz/"},
      {"sc://1.2.3.4/", kNoBase, "sc://1.2.3.4/"},
      {"sc://0x7f.1/", kNoBase, "sc://0x7f.1/"},
      {"sc://09/", kNoBase, "sc://09/"},
      {"sc://example^example/", kNoBase, kFails},
      {"sc://a<b/", kNoBase, kFails},
      {"sc://[::1]/", kNoBase, "sc://[::1]/"},
      {"sc://[::1/", kNoBase, kFails},
  });
}

TEST(UrlParse, Ipv4) {
  check_cases({
      {"http://192.168.0.1/", kNoBase, "http://192.168.0.1/"},
      {"http://0x7f.1/", kNoBase, "http://127.0.0.1/"},
      {"http://0X7F.0.0.1/", kNoBase, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", kNoBase, "http://127.0.0.1/"},
      {"http://2130706433/", kNoBase, "http://127.0.0.1/"},
      {"http://127.1/", kNoBase, "http://127.0.0.1/"},
      {"http://127.0.1/", kNoBase, "http://127.0.0.1/"},
      {"http://0/", kNoBase, "http://0.0.0.0/"},
      {"http://0x/", kNoBase, "http://0.0.0.0/"},
      {"http://%30/", kNoBase, "http://0.0.0.0/"},
      {"http://1.2.3.4./", kNoBase, "http://1.2.3.4/"},
      {"http://4294967295/", kNoBase, "http://255.255.255.255/"},
      {"http://0xffffffff/", kNoBase, "http://255.255.255.255/"},
      {"http://1.2.65535/", kNoBase, "http://1.2.255.255/"},
      {"http://1.16777215/", kNoBase, "http://1.255.255.255/"},
      {"http://00000000000000000000000000001/", kNoBase, "http://0.0.0.1/"},
      {"http://0x00000000000000000000000000ff/", kNoBase, "http://0.0.0.255/"},
      {"http://1.2.foo/", kNoBase, "http://1.2.foo/"},
      {"http://0x1g/", kNoBase, "http://0x1g/"},
      {"http://1.2.3.09a/", kNoBase, "http://1.2.3.09a/"},
      {"http://4294967296/", kNoBase, kFails},
      {"http://0x100000000/", kNoBase, kFails},
      {"http://999999999999999999999999/", kNoBase, kFails},
      {"http://256.0.0.1/", kNoBase, kFails},
      {"http://1.2.3.256/", kNoBase, kFails},
      {"http://1.2.65536/", kNoBase, kFails},
      {"http://1.16777216/", kNoBase, kFails},
      {"http://1.2.3.4.5/", kNoBase, kFails},
      {"http://1.2.3.foo.4/", kNoBase, kFails},
      {"http://foo.1.2/", kNoBase, kFails},
      {"http://09/", kNoBase, kFails},
      {"http://08.1/", kNoBase, kFails},
      {"http://example.0x/", kNoBase, kFails},
      {"http://1..2/", kNoBase, kFails},
      {"http://.1/", kNoBase, kFails},
  });
}

TEST(UrlParse, Ipv6) {
  check_cases({
      {"http://[::1]/", kNoBase, "http://[::1]/"},
      {"http://[::1]:8080/", kNoBase, "http://[::1]:8080/"},
      {"http://[0:0::1]/", kNoBase, "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]/", kNoBase, "http://[::1]/"},
      {"http://[::]/", kNoBase, "http://[::]/"},
      {"http://[1::]/", kNoBase, "http://[1::]/"},
      {"http://[ABCD:0:0:EF::]/", kNoBase, "http://[abcd:0:0:ef::]/"},
      {"http://[1:0:0:2:0:0:0:3]/", kNoBase, "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:0:2:0:0:3]/", kNoBase, "http://[1::2:0:0:3]/"},
      {"http://[1:0:3:4:5:6:7:8]/", kNoBase, "http://[1:0:3:4:5:6:7:8]/"},
      {"http://[0:f:0:0:f:f:0:0]/", kNoBase, "http://[0:f::f:f:0:0]/"},
      {"http://[1:2:3:4:5:6:7:8]/", kNoBase, "http://[1:2:3:4:5:6:7:8]/"},
      {"http://[0001:0002::0003]/", kNoBase, "http://[1:2::3]/"},
      {"http://[::ffff:192.168.0.1]/", kNoBase, "http://[::ffff:c0a8:1]/"},
      {"http://[::127.0.0.1]/", kNoBase, "http://[::7f00:1]/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]/", kNoBase, "http://[1:2:3:4:5:6:102:304]/"},
      {"http://[::1%5D/", kNoBase, kFails},
      {"http://[0:0::%31]/", kNoBase, kFails},
      {"http://[::1/", kNoBase, kFails},
      {"http://[::1]x/", kNoBase, kFails},
      {"http://[]/", kNoBase, kFails},
      {"http://[:]/", kNoBase, kFails},
      {"http://[:1]/", kNoBase, kFails},
      {"http://[1:]/", kNoBase, kFails},
      {"http://[1:2:3:4:5:6:7:8:9]/", kNoBase, kFails},
      {"http://[1:2:3:4:5:6:7]/", kNoBase, kFails},
      {"http://[1::2::3]/", kNoBase, kFails},
      {"http://[g::1]/", kNoBase, kFails},
      {"http://[12345::]/", kNoBase, kFails},
      {"http://[::1.2.3]/", kNoBase, kFails},
      {"http://[::1.2.3.4.5]/", kNoBase, kFails},
      {"http://[::256.0.0.1]/", kNoBase, kFails},
      {"http://[::01.2.3.4]/", kNoBase, kFails},
      {"http://[::.1.2.3]/", kNoBase, kFails},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", kNoBase, kFails},
      {"http://[::1 ]/", kNoBase, kFails},
  });
}

TEST(UrlParse, Idna) {
  check_cases({
      {"http://fa\xC3\x9F.example/", kNoBase, "http://xn--fa-hia.example/"},
      // Full-width letters and U+3002 IDEOGRAPHIC FULL STOP map to ASCII.
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5"
       "\xE3\x80\x82"
       "com/",
       kNoBase, "http://example.com/"},
      {"http://m\xC3\xBCnchen.de/", kNoBase, "http://xn--mnchen-3ya.de/"},
      {"http://M\xC3\x9CNCHEN.DE/", kNoBase, "http://xn--mnchen-3ya.de/"},
      {"http://m%C3%BCnchen.de/", kNoBase, "http://xn--mnchen-3ya.de/"},
      {"http://\xE2\x98\x95.example/", kNoBase, "http://xn--53h.example/"},
      // U+00AD SOFT HYPHEN maps to nothing; alone it leaves an empty domain.
      {"http://a\xC2\xAD"
       "b/",
       kNoBase, "http://ab/"},
      {"http://\xC2\xAD/", kNoBase, kFails},
      // Bidi rule: a label starting left-to-right may not hold a right-to-left letter.
      {"http://a\xD7\x90/", kNoBase, kFails},
      // CONTEXTJ: ZERO WIDTH JOINER / NON-JOINER outside their allowed contexts.
      {"http://a\xE2\x80\x8D"
       "b/",
       kNoBase, kFails},
      {"http://a\xE2\x80\x8C"
       "b/",
       kNoBase, kFails},
      // Disallowed code points, including U+FFFD from invalid UTF-8.
      {"http://a\xEF\xBF\xBD"
       "b/",
       kNoBase, kFails},
      {"http://a\xFF"
       "b/",
       kNoBase, kFails},
      {"http://%FF/", kNoBase, kFails},
      {"http://%C3/", kNoBase, kFails},
      // Non-ASCII that maps to a forbidden domain code point: U+FF0F FULLWIDTH SOLIDUS.
      {"http://a\xEF\xBC\x8F"
       "b/",
       kNoBase, kFails},
      // A full-width digit domain that ends in a number is an IPv4 address.
      {"http://\xEF\xBC\x91.2.3.4/", kNoBase, "http://1.2.3.4/"},
  });
}

TEST(UrlParse, IdnaSkipsDnsLengthAndHyphenChecks) {
  // Labels over 63 octets and domains over 253 are fine: VerifyDnsLength is off.
  const std::string long_label(70, 'a');
  auto parsed = url::parse("http://" + long_label + "\xC3\xB1.com/");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->hostname().rfind("xn--" + long_label, 0), 0u) << parsed->hostname();
  EXPECT_TRUE(parsed->hostname().ends_with(".com"));
  // CheckHyphens is off: leading and trailing hyphens are allowed in a Unicode label.
  auto hyphens = url::parse("http://-\xC3\xB1-.com/");
  ASSERT_TRUE(hyphens);
  EXPECT_EQ(hyphens->hostname().rfind("xn---", 0), 0u) << hyphens->hostname();
}

TEST(UrlParse, ErrorsSayWhatWentWrong) {
  struct ErrorCase {
    std::string_view input;
    url::ParseError error;
  };
  const ErrorCase cases[] = {
      {"https://", url::ParseError::kEmptyHost},
      {"http://u@/", url::ParseError::kEmptyHost},
      {"http://h:99999", url::ParseError::kPortOutOfRange},
      {"http://h:x", url::ParseError::kInvalidPort},
      {"http://a b/", url::ParseError::kInvalidHostCharacter},
      {"sc://a^b/", url::ParseError::kInvalidHostCharacter},
      {"http://1.2.3.4.5", url::ParseError::kInvalidIpv4Address},
      {"http://[::g]", url::ParseError::kInvalidIpv6Address},
      {"x", url::ParseError::kRelativeUrlWithoutBase},
      {"http://a\xE2\x80\x8D"
       "b/",
       url::ParseError::kInvalidDomain},
  };
  for (const auto& c : cases) {
    const auto result = url::parse(c.input);
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error(), c.error) << c.input << ": " << url::describe(result.error());
  }
  const auto base = url::parse("mailto:x");
  ASSERT_TRUE(base);
  const auto on_opaque = url::parse("y", &*base);
  ASSERT_FALSE(on_opaque);
  EXPECT_EQ(on_opaque.error(), url::ParseError::kRelativeUrlOnOpaqueBase);

  EXPECT_EQ(url::describe(url::ParseError::kRelativeUrlWithoutBase), "relative URL without a base");
  EXPECT_EQ(url::describe(url::ParseError::kInvalidPort), "invalid port number");
  EXPECT_EQ(url::describe(url::ParseError::kEmptyHost), "empty host");
  EXPECT_EQ(url::describe(url::ParseError::kInvalidHostCharacter), "invalid domain character");
  EXPECT_EQ(url::describe(url::ParseError::kInvalidIpv4Address), "invalid IPv4 address");
  EXPECT_EQ(url::describe(url::ParseError::kInvalidIpv6Address), "invalid IPv6 address");
  EXPECT_EQ(url::describe(url::ParseError::kInvalidUrl), "invalid URL");
}

TEST(UrlParse, LargeInputs) {
  // A big opaque path survives intact, and the next small parse on this thread is unaffected.
  const std::string data = "data:text/plain," + std::string(300000, 'x');
  const auto big = url::parse(data);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->href(), data);
  EXPECT_EQ(url::parse("HTTP://h/a")->href(), "http://h/a");
  // Many segments and as many ".." collapse to the root.
  std::string climb = "http://h/";
  for (int i = 0; i < 20000; ++i) climb += "seg/";
  for (int i = 0; i < 20001; ++i) climb += "../";
  EXPECT_EQ(url::parse(climb)->href(), "http://h/");
}

TEST(UrlParse, ParallelParsesDoNotShareState) {
  // The parser keeps per-thread scratch buffers; results must not bleed between threads.
  const std::vector<std::pair<std::string, std::string>> work = {
      {"HTTP://A.example:81/x/../y?q#f", "http://a.example:81/y?q#f"},
      {"sc://u:p@h/a b", "sc://u:p@h/a%20b"},
      {"file:///C|/d/../e", "file:///C:/e"},
      {"https://[0:0::1]/\xC3\xA9", "https://[::1]/%C3%A9"},
  };
  std::vector<int> mismatches(work.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < work.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const auto parsed = url::parse(work[t].first);
        if (!parsed || parsed->href() != work[t].second) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < work.size(); ++t) EXPECT_EQ(mismatches[t], 0) << work[t].first;
}

}  // namespace
