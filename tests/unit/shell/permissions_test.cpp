// The build-time permission table and the URL patterns it is written with.
#include "framework/permissions.h"

#include <gtest/gtest.h>

#include "app/build_context.h"

namespace {

// Checks the permission code from the single URL pattern up to the table the application ships.
// Patterns are matched against URLs first, then permission names are derived from command names,
// and those names are used to build small JSON tables and to search the shipped one. The shipped
// table is finally asked which window, origin and command combinations it allows, and a table with
// a dangling reference must fail to load.
struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

TEST(UrlPattern, EachRemotePatternMeansWhatItSays) {
  const PatternCase cases[] = {
      // Any host, default port, root path only.
      {"http://*", "http://example.org/", true},
      {"http://*", "http://example.org:8080/", false},
      {"http://*", "http://example.org/tasks", false},
      {"http://*", "https://example.org/", false},
      // Any explicit port (or none).
      {"https://*:*", "https://example.org:8443/", true},
      {"https://*:*", "https://example.org/", true},
      {"https://*:*", "https://example.org:8443/tasks", false},
      // Any path on the default port.
      {"http://*/*", "http://127.0.0.2/tasks/myday", true},
      {"http://*/*", "http://127.0.0.2:9876/tasks", false},
      // Any port, any path.
      {"https://*:*/*", "https://[::1]:9/x/y", true},
      {"https://*:*/*", "http://[::1]:9/x/y", false},
      // Literal parts and globs.
      {"https://*.example.org/*", "https://tasks.example.org/a", true},
      {"https://*.example.org/*", "https://example.org/a", false},
      {"http://localhost:9876/*", "http://localhost:9876/a", true},
      {"http://localhost:9876/*", "http://localhost:9877/a", false},
      // Never an address without a host, and never garbage.
      {"http://*/*", "not a url", false},
      {"*://*/*", "mailto:a@b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    EXPECT_EQ(fw::url_pattern_matches(c.pattern, c.url), c.matches);
  }
}

TEST(PermissionNames, AreGeneratedFromTheCommandName) {
  // The prefix is joined with a hyphen and each underscore of the command becomes one too. The
  // tests below build their JSON keys with this same function.
  EXPECT_EQ(fw::permission_name("allow", "get_server"), "allow-get-server");
  EXPECT_EQ(fw::permission_name("deny", "take_open_path"), "deny-take-open-path");
}

class ShippedTable : public testing::Test {
 protected:
  // Googletest builds a new fixture object for each test, so each one asks the build context for
  // the table again.
  fw::PermissionTable table = tarnwick::build_context().permissions;
};

TEST_F(ShippedTable, EveryShellCommandHasItsAllowAndDenyPermission) {
  // Built from a table where deny-X is granted alongside everything: only X is refused.
  const char* commands[] = {"get_server",        "set_server",       "notify",
                            "open_external",     "request_push",     "take_open_path",
                            "check_certificate", "trust_certificate"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    std::string allow = fw::permission_name("allow", command);
    std::string deny = fw::permission_name("deny", command);
    // For get_server this defines allow-get-server and deny-get-server, then grants them through
    // two capabilities, "a" and "b". Both cover the window "main" and local pages, so both apply
    // to the query below.
    std::string doc = R"({"permissions":{")" + allow + R"(":{"allow":[")" + command + R"("]},")" +
                      deny + R"(":{"deny":[")" + command + R"("]}},"capabilities":[
      {"identifier":"a","windows":["main"],"local":true,"permissions":[")" +
                      allow + R"("]},
      {"identifier":"b","windows":["main"],"local":true,"permissions":[")" +
                      deny + R"("]}]})";
    auto custom = fw::PermissionTable::from_json(doc);
    // Stops before an unloaded table is dereferenced and prints the parser's reason.
    ASSERT_TRUE(custom) << custom.error();
    // Capability "a" grants the command and "b" denies it for the same window and origin, so a
    // refusal here shows that a deny wins over an allow from another capability.
    EXPECT_FALSE(custom->allows("main", "tarnwick://localhost", command));
    // And the shipped table names both, granting only allow-.
    bool names_allow = false;
    // The loop has no early exit: finding the allow name in one capability is enough, but the deny
    // name must be absent from all of them.
    for (const auto& cap : table.capabilities())
      for (const auto& p : cap.permissions) {
        EXPECT_NE(p, deny);
        names_allow |= p == allow;
      }
    EXPECT_TRUE(names_allow);
  }
}

TEST_F(ShippedTable, GrantsByOriginAndWindow) {
  struct Case {
    const char* window;
    const char* origin;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "tarnwick://localhost", "get_server", true},
      {"main", "tarnwick://localhost", "set_server", true},
      {"main", "tarnwick://localhost", "request_push", true},
      {"main", "tarnwick://localhost", "plugin:app|version", true},
      {"main", "http://127.0.0.1:9876", "set_server", false},
      {"main", "http://127.0.0.1:9876", "get_server", false},
      {"main", "http://127.0.0.1:9876", "notify", true},
      // Only the embedded pages may look at or trust a certificate.
      {"main", "tarnwick://localhost", "check_certificate", true},
      {"main", "tarnwick://localhost", "trust_certificate", true},
      {"main", "https://127.0.0.1:8443", "trust_certificate", false},
      {"main", "https://127.0.0.1:8443", "check_certificate", false},
      {"main", "http://127.0.0.1:9876", "trust_certificate", false},
      {"main", "https://tasks.example.org", "open_external", true},
      {"main", "https://tasks.example.org", "take_open_path", true},
      {"main", "https://tasks.example.org:8443", "request_push", true},
      {"main", "https://tasks.example.org", "plugin:window|url", false},
      {"main", "https://tasks.example.org", "plugin:opener|open_url", false},
      {"main", "null", "notify", false},
      {"main", "file://", "notify", false},
      {"main", "tarnwick://localhost.evil", "get_server", false},
      {"main", "http://tarnwick.localhost", "get_server", false},
      {"other", "tarnwick://localhost", "get_server", false},
      {"other", "http://127.0.0.1:9876", "notify", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.origin + " " + c.command);
    EXPECT_EQ(table.allows(c.window, c.origin, c.command), c.allowed);
  }
}

TEST(PermissionTable, RejectsAReferenceToAnUnknownPermission) {
  // The capability names a permission that no "permissions" section defines. Loading must fail
  // here, so a misspelt name shows up at once instead of as a command refused later.
  auto table = fw::PermissionTable::from_json(
      R"({"capabilities":[{"identifier":"x","windows":["main"],"permissions":["allow-nothing"]}]})");
  ASSERT_FALSE(table);
  // The error must contain the unknown name, so that whoever edits the table can find the entry.
  EXPECT_NE(table.error().find("allow-nothing"), std::string::npos);
}

}  // namespace
