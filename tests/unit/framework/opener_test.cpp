// What the URL opener's own command may open: the schemes that go outside, as a parser reads
// the address, and nothing else.
#include <gtest/gtest.h>

#include "framework/plugins.h"

namespace {

TEST(OpenerScope, OnlyWebAndMailAddressesAreInScope) {
  struct Case {
    const char* url;
    bool in_scope;
  };
  const Case cases[] = {
      {"https://example.org/a", true},
      {"http://localhost:9876", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true},
      {"tel:+15551234", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org", false},
      {"tarnwick://localhost/index.html", false},
      {"not an address", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fw::OpenerPlugin::in_scope(c.url), c.in_scope) << c.url;
}

}  // namespace
