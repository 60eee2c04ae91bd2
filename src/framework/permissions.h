// Which pages may call which commands: a table fixed at build time, checked for every call
// before any handler sees it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace fw {

// One grant: in these windows, pages from these origins may call these commands.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window labels
  bool local = false;                    // the local-asset origin
  std::vector<std::string> remote_urls;  // URL patterns such as "https://*:*/*"
  std::vector<std::string> permissions;  // "allow-get-server", "core:default", ...
};

// A command call is allowed when some capability names its window, matches its origin and
// grants a permission that covers the command.
class PermissionTable {
 public:
  // Parses the JSON capability file compiled into the app.
  static base::Result<PermissionTable> from_json(std::string_view text);

  bool allows(std::string_view window_label, std::string_view origin,
              std::string_view command) const;

  // Whether any permission of the table names `command` at all; calls of commands it does
  // not name are reported as not found rather than as refused.
  bool knows(std::string_view command) const;

  const std::vector<Capability>& capabilities() const { return capabilities_; }

  // The commands a permission (or a set of them) allows and denies.
  struct Grants {
    std::set<std::string, std::less<>> allow;
    std::set<std::string, std::less<>> deny;
  };

 private:
  std::vector<Capability> capabilities_;
  std::map<std::string, Grants, std::less<>> grants_;  // by permission name
};

// "allow-" or "deny-" followed by the command name with "_" written as "-".
std::string permission_name(std::string_view prefix, std::string_view command);

// Matches `url` (an absolute http(s) URL, e.g. the calling origin followed by "/") against a
// URL pattern of the form scheme://host[:port][/path] where host, port and path may be "*".
bool url_pattern_matches(std::string_view pattern, std::string_view url);

}  // namespace fw
