#include "url/url.h"

#include <charconv>

#include "url/chars.h"
#include "url/record.h"

namespace url {

std::string_view describe(ParseError error) {
  switch (error) {
    case ParseError::kInvalidUrl:
      return "invalid URL";
    case ParseError::kRelativeUrlWithoutBase:
      return "relative URL without a base";
    case ParseError::kRelativeUrlOnOpaqueBase:
      return "relative URL with a base that cannot have one";
    case ParseError::kEmptyHost:
      return "empty host";
    case ParseError::kInvalidPort:
      return "invalid port number";
    case ParseError::kPortOutOfRange:
      return "port number out of range";
    case ParseError::kInvalidHostCharacter:
      return "invalid domain character";
    case ParseError::kInvalidDomain:
      return "invalid international domain name";
    case ParseError::kInvalidIpv4Address:
      return "invalid IPv4 address";
    case ParseError::kInvalidIpv6Address:
      return "invalid IPv6 address";
  }
  return "invalid URL";
}

// ---------------------------------------------------------------------------------------------
// Serializing a record into a Url

Url Builder::build(const detail::Record& r) {
  Url u;
  std::string& out = u.href_;
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() +
              r.path.size() + r.query.size() + r.fragment.size() + 16);
  // 1. url's scheme and ':'.
  out.append(r.scheme);
  out.push_back(':');
  u.scheme_end_ = static_cast<std::uint32_t>(r.scheme.size());
  u.host_kind_ = r.host_kind;
  u.special_ = r.special();
  u.opaque_path_ = r.opaque_path;
  const auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
  if (r.host_kind != HostKind::kNone) {
    // 2. "//", credentials, host and port.
    out.append("//");
    u.username_start_ = here();
    out.append(r.username);
    u.username_end_ = here();
    if (!r.password.empty()) {
      out.push_back(':');
      u.password_start_ = here();
      out.append(r.password);
      u.password_end_ = here();
    } else {
      u.password_start_ = u.password_end_ = here();
    }
    if (!r.username.empty() || !r.password.empty()) out.push_back('@');
    u.host_start_ = here();
    out.append(r.host);
    u.host_end_ = here();
    if (r.port >= 0) {
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, r.port).ptr;
      out.push_back(':');
      out.append(digits, end);
      u.port_ = r.port;
    }
  } else {
    u.username_start_ = u.username_end_ = u.password_start_ = u.password_end_ = here();
    u.host_start_ = u.host_end_ = here();
    // 3. Without a host, a path starting with an empty segment gets "/." so that it does not
    // read as an authority when parsed again.
    if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') {
      out.append("/.");
    }
  }
  // 4. The path.
  u.path_start_ = here();
  out.append(r.path);
  // 5-6. Query and fragment.
  if (r.has_query) {
    u.query_start_ = here();
    out.push_back('?');
    out.append(r.query);
  }
  if (r.has_fragment) {
    u.fragment_start_ = here();
    out.push_back('#');
    out.append(r.fragment);
  }
  return u;
}

void Builder::decompose(const Url& u, detail::Record& r) {
  r.clear();
  r.set_scheme(scheme(u));
  r.username.assign(username(u));
  r.password.assign(password(u));
  r.host_kind = u.host_kind_;
  r.host.assign(host(u));
  r.port = u.port_;
  r.path.assign(path(u));
  r.opaque_path = u.opaque_path_;
  r.has_query = has_query(u);
  r.query.assign(query(u));
  r.has_fragment = u.fragment_start_ != Url::kNpos;
  if (r.has_fragment) r.fragment.assign(std::string_view(u.href_).substr(u.fragment_start_ + 1));
}

// ---------------------------------------------------------------------------------------------
// Getters

std::uint32_t Url::path_end() const {
  if (query_start_ != kNpos) return query_start_;
  if (fragment_start_ != kNpos) return fragment_start_;
  return static_cast<std::uint32_t>(href_.size());
}

std::string Url::bare_hostname() const {
  std::string name = hostname();
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  return name;
}

std::string Url::host() const {
  if (host_kind_ == HostKind::kNone) return {};
  // The port, when there is one, directly follows the host.
  return slice(host_start_, path_start_);
}

std::string Url::port() const {
  if (port_ < 0) return {};
  return slice(host_end_ + 1, path_start_);
}

std::string Url::query() const { return std::string(Builder::query(*this)); }

std::string Url::fragment() const {
  if (fragment_start_ == kNpos) return {};
  return href_.substr(fragment_start_ + 1);
}

std::string Url::search() const {
  const std::string_view q = Builder::query(*this);
  if (q.empty()) return {};
  std::string out;
  out.reserve(q.size() + 1);
  out.push_back('?');
  out.append(q);
  return out;
}

std::string Url::hash() const {
  if (fragment_start_ == kNpos || fragment_start_ + 1 == href_.size()) return {};
  return href_.substr(fragment_start_);
}

std::optional<std::uint16_t> Url::port_number() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (port_ >= 0) return static_cast<std::uint16_t>(port_);
  return default_port(scheme());
}

Origin Url::origin_record() const {
  Origin origin;
  const std::string s = scheme();
  if (s == "blob") {
    // The origin of the URL in a blob URL's path, if that is an http(s) or file URL.
    auto inner = parse(pathname());
    if (inner &&
        (inner->scheme() == "http" || inner->scheme() == "https" || inner->scheme() == "file")) {
      return inner->origin_record();
    }
    return origin;
  }
  if (special_ && s != "file") {
    // ftp, http, https, ws, wss: the tuple (scheme, host, port).
    origin.opaque_ = false;
    origin.scheme_ = s;
    origin.host_ = hostname();
    origin.port_ = port_number();
  }
  // file and everything else: an opaque origin.
  return origin;
}

std::string Origin::serialize() const {
  if (opaque_) return "null";
  // Appends rather than operator+, which trips GCC 12's -Wrestrict false positive at -O3.
  std::string out;
  out.reserve(scheme_.size() + host_.size() + 9);
  out.append(scheme_).append("://").append(host_);
  if (port_) out.append(":").append(std::to_string(*port_));
  return out;
}

bool operator==(const Origin& a, const Origin& b) {
  if (a.opaque_ || b.opaque_) return false;
  return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

// ---------------------------------------------------------------------------------------------
// Parsing and helpers

base::Result<Url, ParseError> parse(std::string_view input, const Url* base) {
  // One record and scratch strings per thread, so that a parse allocates little beyond the
  // resulting href.
  thread_local detail::Record record;
  thread_local std::string storage;
  thread_local std::string scratch;
  record.clear();
  const std::string_view prepared = detail::prepare_input(input, true, storage, scratch);
  auto status = detail::basic_parse(prepared, base, record, std::nullopt);
  std::optional<Url> result;
  if (status) result = Builder::build(record);
  // Do not let one huge URL (a big data: URL, say) pin its size in every thread's scratch.
  constexpr std::size_t kKeepCapacity = 64 * 1024;
  if (input.size() > kKeepCapacity) {
    record = detail::Record{};
    storage = std::string();
    scratch = std::string();
    detail::release_parser_scratch();
  }
  if (!result) return base::fail(status.error());
  return std::move(*result);
}

base::Result<Url, ParseError> resolve(const Url& base, std::string_view reference) {
  return parse(reference, &base);
}

namespace {

// Removes ASCII tab and newline, as the basic URL parser does for setters too (they do not strip
// leading and trailing spaces).
std::string without_tabs_and_newlines(std::string_view value) {
  std::string out;
  std::string storage;
  std::string scratch;
  out.assign(detail::prepare_input(value, false, storage, scratch));
  return out;
}

}  // namespace

Url with_query(const Url& url, std::optional<std::string_view> query) {
  detail::Record r;
  Builder::decompose(url, r);
  r.has_query = false;
  r.query.clear();
  // 2. The empty string removes the query.
  if (query && !query->empty()) {
    std::string input = without_tabs_and_newlines(*query);
    // 3. A single leading '?' is removed.
    std::string_view rest = input;
    if (!rest.empty() && rest.front() == '?') rest.remove_prefix(1);
    // 4-5. Query state with a state override: everything, '#' included, is query.
    r.has_query = true;
    detail::append_percent_encoded(r.query, rest,
                                   r.special() ? detail::kSpecialQuerySet : detail::kQuerySet);
  }
  return Builder::build(r);
}

Url with_fragment(const Url& url, std::optional<std::string_view> fragment) {
  detail::Record r;
  Builder::decompose(url, r);
  r.has_fragment = false;
  r.fragment.clear();
  if (fragment && !fragment->empty()) {
    std::string input = without_tabs_and_newlines(*fragment);
    std::string_view rest = input;
    if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    r.has_fragment = true;
    detail::append_percent_encoded(r.fragment, rest, detail::kFragmentSet);
  }
  return Builder::build(r);
}

Url with_pathname(const Url& url, std::string_view pathname) {
  // 1. If url has an opaque path, then return.
  if (url.has_opaque_path()) return url;
  detail::Record r;
  Builder::decompose(url, r);
  // 2. Empty url's path.
  r.path.clear();
  // 3. Basic URL parse the value with url and path start state as state override.
  std::string storage;
  std::string scratch;
  const std::string_view input = detail::prepare_input(pathname, false, storage, scratch);
  if (!detail::basic_parse(input, nullptr, r, detail::State::kPathStart)) return url;
  return Builder::build(r);
}

Url with_root_path_only(const Url& url) {
  detail::Record r;
  Builder::decompose(url, r);
  if (!r.opaque_path) r.path.assign(1, '/');
  r.has_query = false;
  r.query.clear();
  r.has_fragment = false;
  r.fragment.clear();
  return Builder::build(r);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const std::int32_t port = detail::default_port_of(detail::classify_scheme(scheme));
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

bool same_scheme_host_port(const Url& a, const Url& b) {
  return Builder::scheme(a) == Builder::scheme(b) && a.has_host() == b.has_host() &&
         Builder::host(a) == Builder::host(b) && a.effective_port() == b.effective_port();
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char ch = input[i];
    if (ch == '%' && i + 2 < input.size() && detail::is_ascii_hex_digit(input[i + 1]) &&
        detail::is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 +
                                      detail::hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string host_and_port(std::string_view bare_host, std::uint16_t port) {
  std::string key(bare_host);
  key += ':';
  key += std::to_string(port);
  return key;
}

std::optional<std::string> host_and_port(const Url& url) {
  const auto port = url.effective_port();
  if (!url.has_host() || !port) return std::nullopt;
  return host_and_port(url.bare_hostname(), *port);
}

bool is_http_or_https(const Url& url) {
  const std::string_view href = url.href();
  return href.starts_with("http:") || href.starts_with("https:");
}

}  // namespace url
