// Fuzzes the URL parser. The input is "url" or "url\nbase". Checks that parsing never crashes,
// that every serialization is ASCII and parses back to itself with the same components, both
// with and without a base.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

void check_roundtrip(const url::Url& u) {
  const std::string& href = u.href();
  for (char ch : href) {
    const auto b = static_cast<unsigned char>(ch);
    // Spaces can stay inside opaque paths; everything else outside printable ASCII is encoded.
    if (b < 0x20 || b >= 0x7F) fail("serialization is not printable ASCII", href, "");
  }
  const auto again = url::parse(href);
  if (!again) fail("serialization does not parse", href, url::describe(again.error()));
  if (again->href() != href) fail("serialization is not idempotent", href, again->href());
  // The same components come back, not just the same text.
  if (again->username() != u.username() || again->password() != u.password() ||
      again->host() != u.host() || again->pathname() != u.pathname() ||
      again->search() != u.search() || again->hash() != u.hash() ||
      again->has_opaque_path() != u.has_opaque_path() || again->has_host() != u.has_host() ||
      again->origin() != u.origin()) {
    fail("components differ after a round trip", href, again->href());
  }
  // Rebuilding the href from the getters gives the href.
  std::string rebuilt = u.protocol();
  if (u.has_host()) {
    rebuilt += "//";
    if (!u.username().empty() || !u.password().empty()) {
      rebuilt += u.username();
      if (!u.password().empty()) rebuilt += ":" + u.password();
      rebuilt += "@";
    }
    rebuilt += u.host();
  } else if (!u.has_opaque_path() && u.pathname().starts_with("//")) {
    rebuilt += "/.";
  }
  rebuilt += u.pathname();
  if (u.has_query()) rebuilt += "?" + u.query();
  if (u.has_fragment()) rebuilt += "#" + u.fragment();
  if (rebuilt != href) fail("getters do not add up to the href", href, rebuilt);
  // The helpers keep URLs valid.
  const url::Url no_query = url::with_query(u, std::nullopt);
  if (url::parse(no_query.href())->href() != no_query.href()) {
    fail("with_query result is not idempotent", href, no_query.href());
  }
  const url::Url root = url::with_root_path_only(u);
  if (url::parse(root.href())->href() != root.href()) {
    fail("with_root_path_only result is not idempotent", href, root.href());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  if (auto u = url::parse(whole)) check_roundtrip(*u);

  const std::size_t newline = whole.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view input = whole.substr(0, newline);
  const auto base = url::parse(whole.substr(newline + 1));
  if (!base) return 0;
  if (auto u = url::parse(input, &*base)) check_roundtrip(*u);
  // Resolving against a base is the same as parsing the base's serialization and resolving.
  const auto reparsed_base = url::parse(base->href());
  const auto a = url::parse(input, &*base);
  const auto b = url::parse(input, &*reparsed_base);
  if (a.has_value() != b.has_value() || (a && a->href() != b->href())) {
    fail("resolution differs after the base's round trip", base->href(), input);
  }
  return 0;
}
