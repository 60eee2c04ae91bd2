// URLs as the WHATWG URL Standard defines them: parsing, serializing, origins.
//
// This module knows nothing of the app. A `Url` is an immutable value: one serialized href plus
// the offsets of its components, so copying it costs one string copy and is safe across threads.
// Parsing never throws; failures come back as a `ParseError` inside a `base::Result`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace url {

// Why a parse failed. Only the failures the URL Standard's basic URL parser can produce; validation
// errors that do not stop parsing are not reported.
enum class ParseError : std::uint8_t {
  kInvalidUrl,               // catch-all, e.g. a base that is not a URL
  kRelativeUrlWithoutBase,   // "missing-scheme-non-relative-URL" with no base
  kRelativeUrlOnOpaqueBase,  // the same, against a base with an opaque path (e.g. "mailto:x")
  kEmptyHost,                // "host-missing": "https://", "http://user@/", "http://:80"
  kInvalidPort,              // "port-invalid": a non-digit in the port
  kPortOutOfRange,           // "port-out-of-range": more than 65535
  kInvalidHostCharacter,     // "host-invalid-code-point" / a forbidden domain code point
  kInvalidDomain,            // "domain-to-ASCII": IDNA processing failed
  kInvalidIpv4Address,       // a host that ends in a number but is not an IPv4 address
  kInvalidIpv6Address,       // anything wrong between '[' and ']'
};

// A short lower-case text for users, e.g. "invalid port number".
std::string_view describe(ParseError error);

// The kind of host a URL has; kNone means the URL's host is null (e.g. "mailto:x").
enum class HostKind : std::uint8_t { kNone, kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

class Url;

// An origin: either a (scheme, host, port) tuple or opaque. Opaque origins are unique, so two of
// them never compare equal here (a value type cannot track their identity).
class Origin {
 public:
  bool is_opaque() const { return opaque_; }
  const std::string& scheme() const { return scheme_; }  // empty when opaque
  const std::string& host() const { return host_; }      // serialized host; empty when opaque
  std::optional<std::uint16_t> port() const { return port_; }
  // "https://example.com:8443", or "null" for an opaque origin.
  std::string serialize() const;
  friend bool operator==(const Origin& a, const Origin& b);

 private:
  friend class Url;
  bool opaque_ = true;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
};

class Url {
 public:
  // The getters follow the JavaScript URL API.
  const std::string& href() const { return href_; }
  std::string origin() const { return origin_record().serialize(); }
  std::string protocol() const { return href_.substr(0, scheme_end_ + 1); }  // "https:"
  std::string username() const { return slice(username_start_, username_end_); }
  std::string password() const { return slice(password_start_, password_end_); }
  std::string host() const;  // hostname plus ":port" when there is a port
  std::string hostname() const { return slice(host_start_, host_end_); }
  // The hostname as sockets, TLS and the web engine name it: an IPv6 address without its
  // brackets ("::1").
  std::string bare_hostname() const;
  std::string port() const;  // "" when there is none
  std::string pathname() const { return slice(path_start_, path_end()); }
  std::string search() const;  // "" or "?..."
  std::string hash() const;    // "" or "#..."

  std::string scheme() const { return href_.substr(0, scheme_end_); }  // "https"
  bool is_special() const { return special_; }
  bool has_host() const { return host_kind_ != HostKind::kNone; }
  HostKind host_kind() const { return host_kind_; }
  std::optional<std::uint16_t> port_number() const;
  // The port, or the scheme's default port when there is none.
  std::optional<std::uint16_t> effective_port() const;
  bool has_opaque_path() const { return opaque_path_; }
  // Whether the query (or fragment) is present, even if empty: "x:/?" has an empty query.
  bool has_query() const { return query_start_ != kNpos; }
  bool has_fragment() const { return fragment_start_ != kNpos; }
  // The query and fragment without their '?' / '#'; empty when absent.
  std::string query() const;
  std::string fragment() const;
  Origin origin_record() const;

  // URL equivalence: equal serializations.
  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Builder;
  static constexpr std::uint32_t kNpos = 0xFFFFFFFFu;
  Url() = default;
  std::string slice(std::uint32_t begin, std::uint32_t end) const {
    return href_.substr(begin, end - begin);
  }
  std::uint32_t path_end() const;

  std::string href_;
  // Offsets into href_. Empty components have begin == end.
  std::uint32_t scheme_end_ = 0;  // the ':' after the scheme
  std::uint32_t username_start_ = 0, username_end_ = 0;
  std::uint32_t password_start_ = 0, password_end_ = 0;
  std::uint32_t host_start_ = 0, host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kNpos;     // the '?' or kNpos
  std::uint32_t fragment_start_ = kNpos;  // the '#' or kNpos
  std::int32_t port_ = -1;
  HostKind host_kind_ = HostKind::kNone;
  bool opaque_path_ = false;
  bool special_ = false;
};

// Parses `input` (UTF-8; invalid sequences count as U+FFFD) against an optional base URL.
[[nodiscard]] base::Result<Url, ParseError> parse(std::string_view input,
                                                  const Url* base = nullptr);

// parse(reference, &base).
[[nodiscard]] base::Result<Url, ParseError> resolve(const Url& base, std::string_view reference);

// The URL with its query replaced, as the URL API's search setter does: nullopt or "" removes the
// query; one leading '?' is dropped; the rest is percent-encoded. Path and fragment are unchanged.
[[nodiscard]] Url with_query(const Url& url, std::optional<std::string_view> query);

// The same for the fragment (the hash setter): nullopt or "" removes it.
[[nodiscard]] Url with_fragment(const Url& url, std::optional<std::string_view> fragment);

// The URL with its path replaced as the pathname setter does ("a/../b" → "/b" on a special URL).
// A URL with an opaque path is returned unchanged.
[[nodiscard]] Url with_pathname(const Url& url, std::string_view pathname);

// The URL with path "/" and no query or fragment: "https://h:1/a?b#c" → "https://h:1/". A URL with
// an opaque path keeps its path and loses only its query and fragment.
[[nodiscard]] Url with_root_path_only(const Url& url);

// The default port of a special scheme: http 80, https 443, ws 80, wss 443, ftp 21; else none.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The URL Standard's percent-decode: each '%' followed by two hex digits becomes that byte;
// everything else stays as it is.
std::string percent_decode(std::string_view input);

// A server as sockets, TLS and the web engine name it: "host:port", the host bare (an IPv6
// address without its brackets, "::1:8443"; the port never holds a colon, so the last one
// splits them) and the port always written. What the app keeps per server is keyed by it.
std::string host_and_port(std::string_view bare_host, std::uint16_t port);
// The server of `url`: its bare hostname and effective port; nothing without a host, or
// without a port and a scheme that has no default one.
std::optional<std::string> host_and_port(const Url& url);

// Whether `url` is an address of the web (http or https): one the app may show, or hand to
// the browser.
bool is_http_or_https(const Url& url);

// Same scheme, same host (both absent counts as the same) and same effective port (both absent
// counts as the same).
bool same_scheme_host_port(const Url& a, const Url& b);

}  // namespace url
