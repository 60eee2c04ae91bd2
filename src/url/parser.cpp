// The basic URL parser of the WHATWG URL Standard, one state per `case`.
//
// The parser reads UTF-8 bytes rather than code points. That is safe because every code point
// the state machine treats specially is ASCII, every non-ASCII code point is in every
// percent-encode set, and the host parser receives whole UTF-8 sequences. Where a state simply
// collects code points until a delimiter, it consumes the whole run in one step; the effect is
// the same as going round the loop once per code point.
//
// Validation errors that do not stop parsing are not collected; the steps that only report one
// are left out.

#include <array>
#include <cstdint>
#include <cstring>

#include "url/chars.h"
#include "url/host.h"
#include "url/record.h"
#include "url/utf8.h"

namespace url::detail {

Scheme classify_scheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return Scheme::kWs;
      break;
    case 3:
      if (s == "wss") return Scheme::kWss;
      if (s == "ftp") return Scheme::kFtp;
      break;
    case 4:
      if (s == "http") return Scheme::kHttp;
      if (s == "file") return Scheme::kFile;
      break;
    case 5:
      if (s == "https") return Scheme::kHttps;
      break;
    default:
      break;
  }
  return Scheme::kNotSpecial;
}

std::int32_t default_port_of(Scheme scheme) {
  switch (scheme) {
    case Scheme::kHttp:
    case Scheme::kWs:
      return 80;
    case Scheme::kHttps:
    case Scheme::kWss:
      return 443;
    case Scheme::kFtp:
      return 21;
    case Scheme::kFile:
    case Scheme::kNotSpecial:
      break;
  }
  return -1;
}

std::string_view prepare_input(std::string_view raw, bool trim, std::string& storage,
                               std::string& scratch) {
  // Remove any leading and trailing C0 control or space. (These are ASCII, so doing it before
  // decoding gives the same result as after.)
  if (trim) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  }
  // Most URLs are plain printable ASCII: check eight bytes at a time for any byte below 0x20 or
  // above 0x7F, and look closer only at words that have one.
  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  std::size_t i = 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  for (; i + 8 <= raw.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, raw.data() + i, 8);
    // A high bit in (word - 0x20 in every byte) & ~word marks a byte below 0x20 (exact when no
    // byte is >= 0x80, and any such byte sends us to the slow check anyway).
    if (((word | ((word - kOnes * 0x20) & ~word)) & kHighs) == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      const auto b = static_cast<unsigned char>(raw[j]);
      has_tab_or_newline |= (b == '\t' || b == '\n' || b == '\r');
      has_non_ascii |= b >= 0x80;
    }
  }
  for (; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    has_tab_or_newline |= (b == '\t' || b == '\n' || b == '\r');
    has_non_ascii |= b >= 0x80;
  }
  std::string_view input = raw;
  // Decode as UTF-8 with replacement, as the caller's bytes would be decoded into a string.
  if (has_non_ascii && !is_valid_utf8(input)) {
    storage.clear();
    append_utf8_replacing_invalid(storage, input);
    input = storage;
  }
  // Remove all ASCII tab or newline from input.
  if (has_tab_or_newline) {
    scratch.clear();
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') scratch.push_back(ch);
    }
    input = scratch;
  }
  return input;
}

namespace {

constexpr int kEof = -1;

// Delimiters the collecting states stop at, as bits per byte, so that their scan loops test one
// table entry per byte.
enum Delimiter : std::uint8_t {
  kSlash = 1 << 0,            // '/'
  kBackslash = 1 << 1,        // '\\', a slash in special URLs
  kQueryOrFragment = 1 << 2,  // '?' and '#'
  kAt = 1 << 3,               // '@'
  kHostSyntax = 1 << 4,       // ':', '[' and ']'
  kOpaqueStop = 1 << 5,       // '?', '#' and ' ' in an opaque path
};

constexpr std::array<std::uint8_t, 256> make_delimiter_table() {
  std::array<std::uint8_t, 256> table{};
  table['/'] = kSlash;
  table['\\'] = kBackslash;
  table['?'] = kQueryOrFragment | kOpaqueStop;
  table['#'] = kQueryOrFragment | kOpaqueStop;
  table[' '] = kOpaqueStop;
  table['@'] = kAt;
  table[':'] = kHostSyntax;
  table['['] = kHostSyntax;
  table[']'] = kHostSyntax;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDelimiters = make_delimiter_table();

// Index of the first byte at or after `from` whose delimiter bits intersect `mask`.
std::size_t find_delimiter(std::string_view input, std::size_t from, std::uint8_t mask) {
  while (from < input.size() &&
         (kDelimiters[static_cast<unsigned char>(input[from])] & mask) == 0) {
    ++from;
  }
  return from;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The first segment of a serialized list path, e.g. "C:" of "/C:/x".
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Shorten a url's path.
void shorten_path(Record& url) {
  // If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
  // letter, then return.
  if (url.type == Scheme::kFile && url.path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(url.path).substr(1))) {
    return;
  }
  // Remove path's last item, if any.
  const std::size_t slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.resize(slash);
}

// Sets url's username, password, host and port to base's.
void copy_authority(Record& url, const Url& base) {
  url.username.assign(Builder::username(base));
  url.password.assign(Builder::password(base));
  url.host_kind = Builder::host_kind(base);
  url.host.assign(Builder::host(base));
  url.port = Builder::port(base);
}

void copy_query(Record& url, const Url& base) {
  url.has_query = Builder::has_query(base);
  url.query.assign(Builder::query(base));
}

}  // namespace

namespace {
// The state machine's buffer, kept per thread so that parsing allocates little.
std::string& parser_buffer() {
  thread_local std::string buffer;
  return buffer;
}
}  // namespace

void release_parser_scratch() { parser_buffer() = std::string(); }

base::Result<void, ParseError> basic_parse(std::string_view input, const Url* base, Record& url,
                                           std::optional<State> state_override) {
  using enum State;
  const bool has_override = state_override.has_value();
  State state = state_override.value_or(kSchemeStart);
  std::string& buffer = parser_buffer();
  buffer.clear();
  bool inside_brackets = false;

  const auto n = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;
  auto at = [&](std::ptrdiff_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
  };
  auto remaining_starts_with = [&](char ch) { return at(pointer + 1) == ch; };
  auto rest = [&]() { return input.substr(static_cast<std::size_t>(pointer)); };
  // Sets url's host by host-parsing `text` with "url is not special" as isOpaque.
  auto set_host = [&](std::string_view text) -> base::Result<void, ParseError> {
    url.host.clear();
    const auto kind = parse_host(text, !url.special(), url.host);
    if (!kind) return base::fail(kind.error());
    url.host_kind = *kind;
    return {};
  };

  while (true) {
    const int c = at(pointer);
    switch (state) {
      case kSchemeStart:
        // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme
        // state.
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = kScheme;
        } else {
          // 2. Otherwise, set state to no scheme state and decrease pointer by 1.
          state = kNoScheme;
          --pointer;
        }
        break;

      case kScheme:
        // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
        // lowercased, to buffer.
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          // 2. Otherwise, if c is U+003A (:): set url's scheme to buffer.
          url.set_scheme(buffer);
          buffer.clear();
          if (url.type == Scheme::kFile) {
            // 2.5 A "file" URL goes to file state.
            state = kFile;
          } else if (url.special() && base != nullptr &&
                     Builder::scheme(*base) == std::string_view(url.scheme)) {
            // 2.6 A special URL with a base of the same scheme may be relative.
            state = kSpecialRelativeOrAuthority;
          } else if (url.special()) {
            // 2.7
            state = kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            // 2.8 If remaining starts with "/", path or authority state, and skip it.
            state = kPathOrAuthority;
            ++pointer;
          } else {
            // 2.9 Otherwise, set url's path to the empty string and go to opaque path state.
            url.opaque_path = true;
            url.path.clear();
            state = kOpaquePath;
          }
        } else {
          // 3. Otherwise, set buffer to the empty string, state to no scheme state, and start
          // over (from the first code point in input).
          buffer.clear();
          state = kNoScheme;
          pointer = -1;
        }
        break;

      case kNoScheme:
        // 1. If base is null, or base has an opaque path and c is not U+0023 (#), return failure.
        if (base == nullptr) return base::fail(ParseError::kRelativeUrlWithoutBase);
        if (Builder::opaque_path(*base) && c != '#') {
          return base::fail(ParseError::kRelativeUrlOnOpaqueBase);
        }
        if (Builder::opaque_path(*base)) {
          // 2. Only a fragment may be replaced on a base with an opaque path.
          url.set_scheme(Builder::scheme(*base));
          url.path.assign(Builder::path(*base));
          url.opaque_path = true;
          copy_query(url, *base);
          url.has_fragment = true;
          url.fragment.clear();
          state = kFragment;
        } else if (Builder::scheme(*base) != "file") {
          // 3.
          state = kRelative;
          --pointer;
        } else {
          // 4.
          state = kFile;
          --pointer;
        }
        break;

      case kSpecialRelativeOrAuthority:
        // 1. If c is U+002F (/) and remaining starts with U+002F (/), then special authority
        // ignore slashes state, and increase pointer by 1.
        if (c == '/' && remaining_starts_with('/')) {
          state = kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // 2. Otherwise, relative state and decrease pointer by 1.
          state = kRelative;
          --pointer;
        }
        break;

      case kPathOrAuthority:
        // 1. If c is U+002F (/), then set state to authority state.
        if (c == '/') {
          state = kAuthority;
        } else {
          // 2. Otherwise, set state to path state, and decrease pointer by 1.
          state = kPath;
          --pointer;
        }
        break;

      case kRelative:
        // 2. Set url's scheme to base's scheme.
        url.set_scheme(Builder::scheme(*base));
        if (c == '/') {
          // 3. If c is U+002F (/), then set state to relative slash state.
          state = kRelativeSlash;
        } else if (url.special() && c == '\\') {
          // 4. Otherwise, if url is special and c is U+005C (\), relative slash state.
          state = kRelativeSlash;
        } else {
          // 5.1 Take base's credentials, host, port, path and query.
          copy_authority(url, *base);
          url.path.assign(Builder::path(*base));
          copy_query(url, *base);
          if (c == '?') {
            // 5.2 A '?' replaces the query.
            url.has_query = true;
            url.query.clear();
            state = kQuery;
          } else if (c == '#') {
            // 5.3 A '#' replaces the fragment.
            url.has_fragment = true;
            url.fragment.clear();
            state = kFragment;
          } else if (c != kEof) {
            // 5.4 Anything else is a path relative to base's directory.
            url.has_query = false;
            url.query.clear();
            shorten_path(url);
            state = kPath;
            --pointer;
          }
        }
        break;

      case kRelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          // 1. Special URL: "//" or "\\" starts an authority.
          state = kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          // 2. Otherwise, if c is U+002F (/), then set state to authority state.
          state = kAuthority;
        } else {
          // 3. Otherwise, take base's credentials, host and port, and go to path state.
          copy_authority(url, *base);
          state = kPath;
          --pointer;
        }
        break;

      case kSpecialAuthoritySlashes:
        // 1. If c is U+002F (/) and remaining starts with U+002F (/), then special authority
        // ignore slashes state, and increase pointer by 1.
        if (c == '/' && remaining_starts_with('/')) {
          state = kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // 2. Otherwise, special authority ignore slashes state, and decrease pointer by 1.
          state = kSpecialAuthorityIgnoreSlashes;
          --pointer;
        }
        break;

      case kSpecialAuthorityIgnoreSlashes:
        // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
        // decrease pointer by 1. (2. Otherwise the slash is ignored.)
        if (c != '/' && c != '\\') {
          state = kAuthority;
          --pointer;
        }
        break;

      case kAuthority: {
        // The authority runs to EOF, '/', '?', '#', or (special URLs) '\'. Each '@' in it moves
        // the buffer so far into the credentials, so all text before the last '@' is the
        // credentials: the first ':' splits username from password, and every other code point
        // (an earlier '@' included, which becomes "%40") is UTF-8 percent-encoded with the
        // userinfo percent-encode set.
        const auto begin = static_cast<std::size_t>(pointer);
        const std::uint8_t ends = kSlash | kQueryOrFragment | (url.special() ? kBackslash : 0);
        std::size_t end = begin;
        std::size_t last_at = std::string_view::npos;
        while ((end = find_delimiter(input, end, ends | kAt)) < input.size() && input[end] == '@') {
          last_at = end++;
        }
        if (last_at != std::string_view::npos) {
          const std::string_view credentials = input.substr(begin, last_at - begin);
          const std::size_t colon = credentials.find(':');
          append_percent_encoded(url.username, credentials.substr(0, colon), kUserinfoSet);
          if (colon != std::string_view::npos) {
            append_percent_encoded(url.password, credentials.substr(colon + 1), kUserinfoSet);
          }
          // 2.1 If atSignSeen is true and buffer is the empty string, host-missing: failure.
          if (last_at + 1 == end) return base::fail(ParseError::kEmptyHost);
          // 2.2 The host starts after the last '@'.
          pointer = static_cast<std::ptrdiff_t>(last_at);
        } else {
          pointer = static_cast<std::ptrdiff_t>(begin) - 1;
        }
        state = kHost;
        break;
      }

      case kHost: {
        // Collect the host into buffer: it ends at a ':' outside brackets, or at EOF, '/', '?',
        // '#', or (special URLs) '\'.
        const std::uint8_t ends = kSlash | kQueryOrFragment | (url.special() ? kBackslash : 0);
        auto end = static_cast<std::size_t>(pointer);
        for (; (end = find_delimiter(input, end, ends | kHostSyntax)) < input.size(); ++end) {
          const char ch = input[end];
          if (ch == ':' && !inside_brackets) break;
          if (ch == '[') {
            inside_brackets = true;
          } else if (ch == ']') {
            inside_brackets = false;
          } else if (ch != ':') {
            break;  // one of the ending delimiters
          }
        }
        const std::string_view host_buffer = input.substr(static_cast<std::size_t>(pointer),
                                                          end - static_cast<std::size_t>(pointer));
        pointer = static_cast<std::ptrdiff_t>(end);
        if (at(pointer) == ':') {
          // 2. c is ':' outside brackets: the host ends and a port follows.
          if (host_buffer.empty()) return base::fail(ParseError::kEmptyHost);
          if (auto r = set_host(host_buffer); !r) return r;
          state = kPort;
        } else {
          // 3. EOF or a delimiter: decrease pointer by 1.
          --pointer;
          // 3.1 If url is special and buffer is the empty string, host-missing: failure.
          if (url.special() && host_buffer.empty()) return base::fail(ParseError::kEmptyHost);
          if (auto r = set_host(host_buffer); !r) return r;
          state = kPathStart;
        }
        break;
      }

      case kPort: {
        // 1. Collect ASCII digits.
        auto end = static_cast<std::size_t>(pointer);
        while (end < input.size() && is_ascii_digit(input[end])) ++end;
        const std::string_view digits = input.substr(static_cast<std::size_t>(pointer),
                                                     end - static_cast<std::size_t>(pointer));
        pointer = static_cast<std::ptrdiff_t>(end);
        const int next = at(pointer);
        if (next == kEof || next == '/' || next == '?' || next == '#' ||
            (url.special() && next == '\\')) {
          // 2. The port ends here.
          if (!digits.empty()) {
            std::uint32_t port = 0;
            for (char d : digits) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // 2.1.2 If port is not a 16-bit unsigned integer, port-out-of-range: failure.
              if (port > 65535) return base::fail(ParseError::kPortOutOfRange);
            }
            // 2.1.3 A scheme's default port is not kept.
            const auto value = static_cast<std::int32_t>(port);
            url.port = value == default_port_of(url.type) ? -1 : value;
          }
          state = kPathStart;
          --pointer;
        } else {
          // 3. Otherwise, port-invalid: failure.
          return base::fail(ParseError::kInvalidPort);
        }
        break;
      }

      case kFile:
        // 1-2. Set url's scheme to "file" and its host to the empty string.
        url.set_scheme("file");
        url.host_kind = HostKind::kEmpty;
        url.host.clear();
        if (c == '/' || c == '\\') {
          // 3.
          state = kFileSlash;
        } else if (base != nullptr && Builder::scheme(*base) == "file") {
          // 4.1 Take base's host, path and query.
          url.host_kind = Builder::host_kind(*base);
          url.host.assign(Builder::host(*base));
          url.path.assign(Builder::path(*base));
          copy_query(url, *base);
          if (c == '?') {
            // 4.2
            url.has_query = true;
            url.query.clear();
            state = kQuery;
          } else if (c == '#') {
            // 4.3
            url.has_fragment = true;
            url.fragment.clear();
            state = kFragment;
          } else if (c != kEof) {
            // 4.4 A path: relative to base's, unless it starts with a Windows drive letter.
            url.has_query = false;
            url.query.clear();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = kPath;
            --pointer;
          }
        } else {
          // 5.
          state = kPath;
          --pointer;
        }
        break;

      case kFileSlash:
        if (c == '/' || c == '\\') {
          // 1.
          state = kFileHost;
        } else {
          // 2.1 Take base's host, and its drive letter unless the input has its own.
          if (base != nullptr && Builder::scheme(*base) == "file") {
            url.host_kind = Builder::host_kind(*base);
            url.host.assign(Builder::host(*base));
            const std::string_view base_first = first_segment(Builder::path(*base));
            if (!starts_with_windows_drive_letter(rest()) &&
                is_normalized_windows_drive_letter(base_first)) {
              url.path.push_back('/');
              url.path.append(base_first);
            }
          }
          // 2.2
          state = kPath;
          --pointer;
        }
        break;

      case kFileHost: {
        // 2. Collect into buffer up to EOF, '/', '\', '?' or '#'.
        const std::size_t end = find_delimiter(input, static_cast<std::size_t>(pointer),
                                               kSlash | kBackslash | kQueryOrFragment);
        const std::string_view host_buffer = input.substr(static_cast<std::size_t>(pointer),
                                                          end - static_cast<std::size_t>(pointer));
        // 1. Decrease pointer by 1, then:
        pointer = static_cast<std::ptrdiff_t>(end) - 1;
        if (!has_override && is_windows_drive_letter(host_buffer)) {
          // 1.1 "file://C|/": the drive letter is the first path segment, not a host; buffer is
          // kept for the path state.
          buffer.assign(host_buffer);
          state = kPath;
        } else if (host_buffer.empty()) {
          // 1.2 An empty host.
          url.host_kind = HostKind::kEmpty;
          url.host.clear();
          state = kPathStart;
        } else {
          // 1.3 Host-parse buffer; "localhost" becomes the empty host.
          if (auto r = set_host(host_buffer); !r) return r;
          if (url.host_kind == HostKind::kDomain && url.host == "localhost") {
            url.host_kind = HostKind::kEmpty;
            url.host.clear();
          }
          buffer.clear();
          state = kPathStart;
        }
        break;
      }

      case kPathStart:
        if (url.special()) {
          // 1. Special URLs always have a path; a leading '/' or '\' is its first separator.
          state = kPath;
          if (c != '/' && c != '\\') --pointer;
        } else if (!has_override && c == '?') {
          // 2.
          url.has_query = true;
          url.query.clear();
          state = kQuery;
        } else if (!has_override && c == '#') {
          // 3.
          url.has_fragment = true;
          url.fragment.clear();
          state = kFragment;
        } else if (c != kEof) {
          // 4.
          state = kPath;
          if (c != '/') --pointer;
        } else if (has_override && url.host_kind == HostKind::kNone) {
          // 5. With a state override and a null host, append the empty string to url's path.
          url.path.push_back('/');
        }
        break;

      case kPath: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
          // 1. The segment in buffer is complete.
          if (is_double_dot_segment(buffer)) {
            // 1.2 ".." removes the last segment; at the end of the path it leaves a trailing "/".
            shorten_path(url);
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot_segment(buffer) && !slash) {
            // 1.3 "." at the end of the path leaves a trailing "/".
            url.path.push_back('/');
          } else if (!is_single_dot_segment(buffer)) {
            // 1.4 Otherwise append buffer, normalizing "C|" to "C:" as a file URL's first segment.
            if (url.type == Scheme::kFile && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back('/');
            url.path.append(buffer);
          }
          // 1.5
          buffer.clear();
          if (c == '?') {
            // 1.6
            url.has_query = true;
            url.query.clear();
            state = kQuery;
          } else if (c == '#') {
            // 1.7
            url.has_fragment = true;
            url.fragment.clear();
            state = kFragment;
          }
        } else {
          // 2. UTF-8 percent-encode c using the path percent-encode set and append it to buffer,
          // for the whole run of code points up to the next delimiter.
          const std::uint8_t ends =
              kSlash | (url.special() ? kBackslash : 0) | (has_override ? 0 : kQueryOrFragment);
          const std::size_t end = find_delimiter(input, static_cast<std::size_t>(pointer), ends);
          append_percent_encoded(buffer,
                                 input.substr(static_cast<std::size_t>(pointer),
                                              end - static_cast<std::size_t>(pointer)),
                                 kPathSet);
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;
      }

      case kOpaquePath:
        if (c == '?') {
          // 1.
          url.has_query = true;
          url.query.clear();
          state = kQuery;
        } else if (c == '#') {
          // 2.
          url.has_fragment = true;
          url.fragment.clear();
          state = kFragment;
        } else if (c == ' ') {
          // 3. A space right before '?' or '#' is encoded so that the path cannot end in one
          // once the query or fragment is removed.
          const int next = at(pointer + 1);
          if (next == '?' || next == '#') {
            url.path.append("%20");
          } else {
            url.path.push_back(' ');
          }
        } else if (c != kEof) {
          // 4. UTF-8 percent-encode c using the C0 control percent-encode set, for the whole run
          // up to the next '?', '#' or space.
          const std::size_t end =
              find_delimiter(input, static_cast<std::size_t>(pointer), kOpaqueStop);
          append_percent_encoded(url.path,
                                 input.substr(static_cast<std::size_t>(pointer),
                                              end - static_cast<std::size_t>(pointer)),
                                 kC0ControlSet);
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case kQuery: {
        // 2. The query runs to '#' (unless there is a state override) or EOF; it is
        // percent-encoded with the special-query set for special URLs, else the query set.
        auto end = static_cast<std::size_t>(pointer);
        if (!has_override) {
          while (end < input.size() && input[end] != '#') ++end;
        } else {
          end = input.size();
        }
        append_percent_encoded(url.query,
                               input.substr(static_cast<std::size_t>(pointer),
                                            end - static_cast<std::size_t>(pointer)),
                               url.special() ? kSpecialQuerySet : kQuerySet);
        pointer = static_cast<std::ptrdiff_t>(end);
        if (at(pointer) == '#') {
          // 2.4 If c is U+0023 (#), then set url's fragment to the empty string and state to
          // fragment state.
          url.has_fragment = true;
          url.fragment.clear();
          state = kFragment;
        }
        break;
      }

      case kFragment:
        // 1. UTF-8 percent-encode the rest using the fragment percent-encode set.
        if (c != kEof) {
          append_percent_encoded(url.fragment, rest(), kFragmentSet);
          pointer = n;
        }
        break;
    }
    // If after a run pointer points to the EOF code point, stop; otherwise move on by one.
    if (pointer >= n) break;
    ++pointer;
  }
  return {};
}

}  // namespace url::detail
