// The Url value's getters, origins, and the helpers the app uses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

url::Url must_parse(std::string_view input) {
  auto parsed = url::parse(input);
  EXPECT_TRUE(parsed) << input << ": " << url::describe(parsed.error());
  return parsed ? *parsed : *url::parse("invalid:");
}

struct Components {
  std::string_view input;
  std::string_view protocol, username, password, host, hostname, port, pathname, search, hash;
};

TEST(UrlGetters, FollowTheJavaScriptApi) {
  const Components cases[] = {
      {"https://user:pa%20ss@Example.COM:8443/p/a/t/h?query=1#frag", "https:", "user", "pa%20ss",
       "example.com:8443", "example.com", "8443", "/p/a/t/h", "?query=1", "#frag"},
      {"http://h/?#", "http:", "", "", "h", "h", "", "/", "", ""},
      {"http://[::1]:80/x", "http:", "", "", "[::1]", "[::1]", "", "/x", "", ""},
      {"sc://u@h:1", "sc:", "u", "", "h:1", "h", "1", "", "", ""},
      {"mailto:a@b?subject=x#y", "mailto:", "", "", "", "", "", "a@b", "?subject=x", "#y"},
      {"file:///C:/x", "file:", "", "", "", "", "", "/C:/x", "", ""},
      {"sc:/.//p", "sc:", "", "", "", "", "", "//p", "", ""},
      {"http://:p@h/", "http:", "", "p", "h", "h", "", "/", "", ""},
  };
  for (const Components& c : cases) {
    SCOPED_TRACE(c.input);
    const url::Url u = must_parse(c.input);
    EXPECT_EQ(u.protocol(), c.protocol);
    EXPECT_EQ(u.username(), c.username);
    EXPECT_EQ(u.password(), c.password);
    EXPECT_EQ(u.host(), c.host);
    EXPECT_EQ(u.hostname(), c.hostname);
    EXPECT_EQ(u.port(), c.port);
    EXPECT_EQ(u.pathname(), c.pathname);
    EXPECT_EQ(u.search(), c.search);
    EXPECT_EQ(u.hash(), c.hash);
  }
}

TEST(UrlGetters, PresenceAndKinds) {
  const url::Url empty_parts = must_parse("http://h/?#");
  EXPECT_TRUE(empty_parts.has_query());
  EXPECT_TRUE(empty_parts.has_fragment());
  EXPECT_EQ(empty_parts.query(), "");
  const url::Url none = must_parse("http://h/");
  EXPECT_FALSE(none.has_query());
  EXPECT_FALSE(none.has_fragment());

  EXPECT_EQ(must_parse("http://[::1]:8080/").bare_hostname(), "::1");
  EXPECT_EQ(must_parse("http://[2001:db8::1]/").bare_hostname(), "2001:db8::1");
  EXPECT_EQ(must_parse("http://127.0.0.1/").bare_hostname(), "127.0.0.1");
  EXPECT_EQ(must_parse("mailto:a@b").bare_hostname(), "");

  EXPECT_EQ(must_parse("HTTPS://h/").scheme(), "https");
  EXPECT_TRUE(must_parse("ws://h/").is_special());
  EXPECT_FALSE(must_parse("wss2://h/").is_special());

  EXPECT_TRUE(must_parse("mailto:x").has_opaque_path());
  EXPECT_FALSE(must_parse("sc:/x").has_opaque_path());
  EXPECT_FALSE(must_parse("mailto:x").has_host());
  EXPECT_TRUE(must_parse("file:///x").has_host());  // the empty host
  EXPECT_EQ(must_parse("file:///x").host_kind(), url::HostKind::kEmpty);
  EXPECT_EQ(must_parse("sc://h").host_kind(), url::HostKind::kOpaque);
  EXPECT_EQ(must_parse("http://1.2.3.4").host_kind(), url::HostKind::kIpv4);
  EXPECT_EQ(must_parse("http://[::]").host_kind(), url::HostKind::kIpv6);
  EXPECT_EQ(must_parse("http://h").host_kind(), url::HostKind::kDomain);
}

TEST(UrlGetters, Ports) {
  const struct {
    std::string_view input;
    std::optional<std::uint16_t> port, effective;
  } cases[] = {
      {"http://h/", std::nullopt, 80},
      {"http://h:80/", std::nullopt, 80},
      {"http://h:8080/", 8080, 8080},
      {"https://h/", std::nullopt, 443},
      {"https://h:0/", 0, 0},
      {"ws://h/", std::nullopt, 80},
      {"wss://h/", std::nullopt, 443},
      {"ftp://h/", std::nullopt, 21},
      {"file:///x", std::nullopt, std::nullopt},
      {"sc://h/", std::nullopt, std::nullopt},
      {"sc://h:80/", 80, 80},
      {"http://h:65535", 65535, 65535},
  };
  for (const auto& c : cases) {
    const url::Url u = must_parse(c.input);
    EXPECT_EQ(u.port_number(), c.port) << c.input;
    EXPECT_EQ(u.effective_port(), c.effective) << c.input;
  }
  EXPECT_EQ(url::default_port("http"), 80);
  EXPECT_EQ(url::default_port("https"), 443);
  EXPECT_EQ(url::default_port("ws"), 80);
  EXPECT_EQ(url::default_port("wss"), 443);
  EXPECT_EQ(url::default_port("ftp"), 21);
  EXPECT_EQ(url::default_port("file"), std::nullopt);
  EXPECT_EQ(url::default_port("gopher"), std::nullopt);
  EXPECT_EQ(url::default_port("HTTP"), std::nullopt);  // schemes are lowercase once parsed
}

TEST(UrlOrigin, TuplesAndOpaqueOrigins) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://example.com:8443/x", "https://example.com:8443"},
      {"http://u:p@Example.com:80/", "http://example.com"},
      {"ftp://h/", "ftp://h"},
      {"ws://h:81", "ws://h:81"},
      {"wss://[::1]/", "wss://[::1]"},
      {"http://0x7f.1/", "http://127.0.0.1"},
      {"file:///x", "null"},
      {"sc://h/", "null"},
      {"mailto:x", "null"},
      {"blob:https://whatwg.org/d0360e2f-caee-469f-9a2f-87d5b0456f6f", "https://whatwg.org"},
      {"blob:http://h:81/x", "http://h:81"},
      {"blob:ftp://h/", "null"},
      {"blob:file:///x", "null"},
      {"blob:blob:https://h/", "null"},
      {"blob:not a url", "null"},
  };
  for (const auto& [input, origin] : cases) {
    EXPECT_EQ(must_parse(input).origin(), origin) << input;
  }
  const url::Origin a = must_parse("https://h/a").origin_record();
  const url::Origin b = must_parse("https://H:443/b?c").origin_record();
  EXPECT_FALSE(a.is_opaque());
  EXPECT_EQ(a.scheme(), "https");
  EXPECT_EQ(a.host(), "h");
  EXPECT_EQ(a.port(), std::nullopt);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == must_parse("https://h:444/").origin_record());
  EXPECT_FALSE(a == must_parse("http://h/").origin_record());
  // Opaque origins are each unique.
  const url::Origin opaque = must_parse("sc://h/").origin_record();
  EXPECT_TRUE(opaque.is_opaque());
  EXPECT_FALSE(opaque == opaque);
}

TEST(UrlValue, EqualityCopiesAndResolve) {
  const url::Url a = must_parse("HTTP://H:80/a/../b");
  const url::Url b = must_parse("http://h/b");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == must_parse("http://h/b#"));
  url::Url copy = a;
  EXPECT_EQ(copy.href(), "http://h/b");
  EXPECT_EQ(copy.pathname(), "/b");
  copy = must_parse("sc:x");
  EXPECT_EQ(a.href(), "http://h/b");  // the original is untouched

  const auto resolved = url::resolve(must_parse("https://h/dir/page?q"), "../other#top");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->href(), "https://h/other#top");
  EXPECT_FALSE(url::resolve(must_parse("mailto:x"), "y"));
}

TEST(UrlHelpers, WithQueryFollowsTheSearchSetter) {
  const struct {
    std::string_view url;
    std::optional<std::string_view> query;
    std::string_view href;
  } cases[] = {
      {"http://h/p?old#f", "a b", "http://h/p?a%20b#f"},
      {"http://h/p?old#f", "?x=1", "http://h/p?x=1#f"},
      {"http://h/p?old#f", "??x", "http://h/p??x#f"},
      {"http://h/p?old#f", "?", "http://h/p?#f"},
      {"http://h/p?old#f", "", "http://h/p#f"},
      {"http://h/p?old#f", std::nullopt, "http://h/p#f"},
      {"http://h/p", "x", "http://h/p?x"},
      {"http://h/p", "'#\"<>", "http://h/p?%27%23%22%3C%3E"},
      {"sc://h/p", "'#", "sc://h/p?'%23"},
      {"http://h/p", "a\tb\nc\r", "http://h/p?abc"},
      {"http://h/p", " x ", "http://h/p?%20x%20"},
      {"http://h/p", "\xC3\xA9%41", "http://h/p?%C3%A9%41"},
      {"sc:a%20?q", std::nullopt, "sc:a%20"},
      {"mailto:x#f", "subject=hi", "mailto:x?subject=hi#f"},
  };
  for (const auto& c : cases) {
    const url::Url updated = url::with_query(must_parse(c.url), c.query);
    EXPECT_EQ(updated.href(), c.href) << c.url << " + " << c.query.value_or("(nullopt)");
    // The result is a proper URL: it parses back to itself.
    EXPECT_EQ(must_parse(updated.href()).href(), updated.href());
  }
}

TEST(UrlHelpers, WithFragmentFollowsTheHashSetter) {
  const url::Url u = must_parse("http://h/p?q#old");
  EXPECT_EQ(url::with_fragment(u, "new").href(), "http://h/p?q#new");
  EXPECT_EQ(url::with_fragment(u, "#a b`").href(), "http://h/p?q#a%20b%60");
  EXPECT_EQ(url::with_fragment(u, "#").href(), "http://h/p?q#");
  EXPECT_EQ(url::with_fragment(u, "").href(), "http://h/p?q");
  EXPECT_EQ(url::with_fragment(u, std::nullopt).href(), "http://h/p?q");
}

TEST(UrlHelpers, WithPathnameFollowsThePathnameSetter) {
  const struct {
    std::string_view url, pathname, href;
  } cases[] = {
      {"http://h/x?q#f", "a/../b c", "http://h/b%20c?q#f"},
      {"http://h/x?q#f", "", "http://h/?q#f"},
      {"http://h/x", "?#", "http://h/%3F%23"},
      {"http://h/x", "\\a\\b", "http://h/a/b"},
      {"sc://h/x", "", "sc://h"},
      {"sc://h/x", "y", "sc://h/y"},
      {"sc:/x", "", "sc:/"},
      {"sc:/x", "//y", "sc:/.//y"},
      {"file:///x", "C|/y", "file:///C:/y"},
      {"mailto:x", "/y", "mailto:x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::with_pathname(must_parse(c.url), c.pathname).href(), c.href)
        << c.url << " + " << c.pathname;
  }
}

TEST(UrlHelpers, WithRootPathOnly) {
  EXPECT_EQ(url::with_root_path_only(must_parse("https://u:p@h:1/a/b?c#d")).href(),
            "https://u:p@h:1/");
  EXPECT_EQ(url::with_root_path_only(must_parse("http://h")).href(), "http://h/");
  EXPECT_EQ(url::with_root_path_only(must_parse("sc://h/a?b")).href(), "sc://h/");
  EXPECT_EQ(url::with_root_path_only(must_parse("mailto:x?y#z")).href(), "mailto:x");
}

TEST(UrlHelpers, SameSchemeHostPort) {
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"http://h/", "http://h:80/x?y", true},
      {"http://H/", "http://h", true},
      {"http://u:p@h/", "http://h/", true},
      {"http://h/", "https://h/", false},
      {"http://h:8080/", "http://h/", false},
      {"http://h/", "http://h2/", false},
      {"http://127.0.0.1/", "http://0x7f.1/", true},
      {"sc:x", "sc:y", true},
      {"sc://h/", "sc:y", false},
      {"sc://h:1/", "sc://h:2/", false},
      {"sc://h/", "sc://h/x", true},
      {"sc://h/", "sc://H/", false},  // opaque hosts keep their case
      {"file:///a", "file:///b", true},
      {"file:///a", "file://h/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::same_scheme_host_port(must_parse(c.a), must_parse(c.b)), c.same)
        << c.a << " vs " << c.b;
    EXPECT_EQ(url::same_scheme_host_port(must_parse(c.b), must_parse(c.a)), c.same)
        << c.b << " vs " << c.a;
  }
}

TEST(UrlHelpers, PercentDecode) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"%41%62", "Ab"},
      {"%2f%2F", "//"},
      {"a%20b%", "a b%"},    // a lone '%' at the end stays
      {"%4", "%4"},          // one digit is not an escape
      {"%zz%4g", "%zz%4g"},  // nor are letters beyond f
      {"%00x", std::string("\0x", 2)},
      {"%e2%80%99", "\xe2\x80\x99"},  // bytes, not code points
      {"%%41", "%A"},
  };
  for (const Case& c : cases) EXPECT_EQ(url::percent_decode(c.in), c.out) << c.in;
}

TEST(UrlHelpers, HostAndPortNamesTheServerAsTheEngineDoes) {
  struct Case {
    const char* address;
    std::optional<std::string> server;
  };
  const Case cases[] = {
      {"https://tasks.example.org:8443/a?b", "tasks.example.org:8443"},
      {"https://Tasks.Example.org/", "tasks.example.org:443"},  // the default port, written
      {"http://127.0.0.2/", "127.0.0.2:80"},
      {"https://[::1]:9443/", "::1:9443"},  // IPv6 without its brackets
      {"https://[2001:DB8::1]", "2001:db8::1:443"},
      {"wss://h:443/", "h:443"},
      {"sc://h/", std::nullopt},  // no port, and no default one for the scheme
      {"sc://h:7/", "h:7"},
      {"mailto:a@example.com", std::nullopt},  // no host
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url::host_and_port(must_parse(c.address)), c.server) << c.address;
  }
  EXPECT_EQ(url::host_and_port("::1", 8443), "::1:8443");
  EXPECT_EQ(url::host_and_port("", 0), ":0");
}

TEST(UrlHelpers, IsHttpOrHttps) {
  struct Case {
    const char* address;
    bool web;
  };
  const Case cases[] = {
      {"http://example.com/", true},         {"HTTPS://example.com/a", true},
      {"https://[::1]:8443/", true},         {"ftp://example.com/", false},
      {"httpx://example.com/", false},       {"mailto:a@example.com", false},
      {"blob:https://example.com/1", false}, {"data:text/plain,http:", false},
  };
  for (const Case& c : cases) {
    auto parsed = url::parse(c.address);
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(url::is_http_or_https(*parsed), c.web) << c.address;
  }
}

}  // namespace
