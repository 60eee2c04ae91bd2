// The URL record the parser fills in, and the bridge between it and the public `Url` value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace url {
namespace detail {

// Special schemes, so that "is special" and the default port are one comparison away.
enum class Scheme : std::uint8_t { kNotSpecial, kHttp, kHttps, kWs, kWss, kFtp, kFile };

Scheme classify_scheme(std::string_view scheme);
std::int32_t default_port_of(Scheme scheme);  // -1 for none

// A URL record as the URL Standard describes it. The path is kept serialized: a list path
// « "a", "b" » is "/a/b" and the empty list is ""; an opaque path is kept as it is.
struct Record {
  std::string scheme;
  Scheme type = Scheme::kNotSpecial;
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::kNone;
  std::string host;  // serialized
  std::int32_t port = -1;
  std::string path;
  bool opaque_path = false;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  bool special() const { return type != Scheme::kNotSpecial; }
  void set_scheme(std::string_view s) {
    scheme.assign(s);
    type = classify_scheme(s);
  }
  // Empties every field but keeps the strings' capacity.
  void clear() {
    scheme.clear();
    type = Scheme::kNotSpecial;
    username.clear();
    password.clear();
    host_kind = HostKind::kNone;
    host.clear();
    port = -1;
    path.clear();
    opaque_path = false;
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
  }
};

// The basic URL parser's states. The hostname state exists only for the hostname setter, which
// this module does not offer, so it is folded into the host state.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser. Without a state override `url` must be clear and `input` already
// prepared by prepare_input(). With one, `url` is modified in place (only kPathStart is
// supported as an override; it is what the pathname setter uses).
[[nodiscard]] base::Result<void, ParseError> basic_parse(std::string_view input, const Url* base,
                                                         Record& url,
                                                         std::optional<State> state_override);

// Frees the parser's per-thread segment buffer.
void release_parser_scratch();

// Decodes `raw` as UTF-8 (invalid sequences become U+FFFD), strips leading and trailing C0
// controls and spaces when `trim` is set, and removes ASCII tabs and newlines. Returns `raw`
// itself when nothing needs changing, otherwise a view into `storage`/`scratch`.
std::string_view prepare_input(std::string_view raw, bool trim, std::string& storage,
                               std::string& scratch);

}  // namespace detail

// Reads and writes the private parts of a Url.
class Builder {
 public:
  static Url build(const detail::Record& record);
  static void decompose(const Url& url, detail::Record& record);

  static std::string_view scheme(const Url& u) { return view(u, 0, u.scheme_end_); }
  static std::string_view username(const Url& u) {
    return view(u, u.username_start_, u.username_end_);
  }
  static std::string_view password(const Url& u) {
    return view(u, u.password_start_, u.password_end_);
  }
  static std::string_view host(const Url& u) { return view(u, u.host_start_, u.host_end_); }
  static HostKind host_kind(const Url& u) { return u.host_kind_; }
  static std::int32_t port(const Url& u) { return u.port_; }
  static std::string_view path(const Url& u) { return view(u, u.path_start_, u.path_end()); }
  static bool opaque_path(const Url& u) { return u.opaque_path_; }
  static bool has_query(const Url& u) { return u.query_start_ != Url::kNpos; }
  static std::string_view query(const Url& u) {
    if (u.query_start_ == Url::kNpos) return {};
    const std::uint32_t end = u.fragment_start_ != Url::kNpos
                                  ? u.fragment_start_
                                  : static_cast<std::uint32_t>(u.href_.size());
    return view(u, u.query_start_ + 1, end);
  }

 private:
  static std::string_view view(const Url& u, std::uint32_t begin, std::uint32_t end) {
    return std::string_view(u.href_).substr(begin, end - begin);
  }
};

}  // namespace url
