/*
 * Turns the JSON permission table into capabilities and per-name grants, then answers whether a
 * window and origin may call a command. Loading expands sets and rejects names it cannot resolve,
 * so a query needs one lookup per permission name. Remote origins are compared with URL patterns
 * piece by piece, using a small wildcard matcher. Queries are const and leave the table as loading
 * built it.
 */
#include "framework/permissions.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "framework/assets.h"
#include "url/url.h"

namespace fw {
namespace {

using Grants = PermissionTable::Grants;
using Json = nlohmann::json;

// '*' matches any run of characters, everything else matches itself.
bool glob(std::string_view pattern, std::string_view text) {
  // `star` remembers the latest '*' and `resume` the text position that follows what it has
  // swallowed. On a mismatch that '*' takes one more character and matching restarts behind it.
  // With "a*c" and "abcc", the '*' first swallows "b", then "bc", and the last "c" matches.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a '*' in the text cannot turn the pattern's '*'
    // into a plain character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so whatever is left of the pattern after trailing stars has nothing
  // to match.
  return p == pattern.size();
}

}  // namespace

// Just the command is rewritten: "allow" and "get_server" give "allow-get-server". A command
// spelled "get-server" would give the same name.
std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  name += '-';
  for (char c : command) name += c == '_' ? '-' : c;
  return name;
}

bool url_pattern_matches(std::string_view pattern, std::string_view url_text) {
  auto parsed = url::parse(url_text);
  if (!parsed) return false;
  const url::Url& url = *parsed;

  auto scheme_end = pattern.find("://");
  // A bare "*" has no scheme part and so matches nothing.
  if (scheme_end == std::string_view::npos) return false;
  std::string_view scheme = pattern.substr(0, scheme_end);
  std::string_view rest = pattern.substr(scheme_end + 3);
  auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  // A pattern without a path stands for the path "/" alone.
  std::string_view path = path_start == std::string_view::npos ? "/" : rest.substr(path_start);
  auto colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon);
  // A pattern without a port stands for an address without an explicit port.
  std::string_view port = colon == std::string_view::npos ? "" : authority.substr(colon + 1);

  return glob(scheme, url.scheme()) && url.has_host() && glob(host, url.hostname()) &&
         glob(port, url.port()) && glob(path, url.pathname()) && url.search().empty() &&
         url.hash().empty();
}

base::Result<PermissionTable> PermissionTable::from_json(std::string_view text) {
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return base::fail("the permission table is not JSON");

  // Permission name → the commands it allows or denies; sets expand to other names.
  std::map<std::string, Grants, std::less<>> permissions;
  // Bound to locals: items() of a temporary would dangle.
  const Json declared = doc.value("permissions", Json::object());
  const Json sets = doc.value("sets", Json::object());
  const Json capabilities = doc.value("capabilities", Json::array());
  for (auto& [name, body] : declared.items()) {
    Grants g;
    for (auto& c : body.value("allow", Json::array())) g.allow.insert(c.get<std::string>());
    for (auto& c : body.value("deny", Json::array())) g.deny.insert(c.get<std::string>());
    permissions[name] = std::move(g);
  }
  // Expanded sets go into the map being searched, and the JSON object is walked in key order. A
  // set can therefore name another set that sorts before it, while one that sorts later is still
  // unknown.
  for (auto& [name, members] : sets.items()) {
    Grants g;
    for (auto& member : members) {
      auto it = permissions.find(member.get<std::string>());
      if (it == permissions.end())
        return base::fail("the permission set " + name + " names an unknown permission " +
                          member.get<std::string>());
      g.allow.insert(it->second.allow.begin(), it->second.allow.end());
      g.deny.insert(it->second.deny.begin(), it->second.deny.end());
    }
    permissions[name] = std::move(g);
  }

  PermissionTable table;
  // Absent fields become empty or false, and a capability without windows or without any origin
  // matches no call.
  for (auto& entry : capabilities) {
    Capability cap;
    cap.identifier = entry.value("identifier", "");
    cap.windows = entry.value("windows", std::vector<std::string>{});
    cap.local = entry.value("local", false);
    cap.remote_urls = entry.value("remote", std::vector<std::string>{});
    cap.permissions = entry.value("permissions", std::vector<std::string>{});
    // Needs the sets expanded first, because a capability may name a set as well as a single
    // permission.
    for (const auto& p : cap.permissions)
      if (!permissions.count(p))
        return base::fail("the capability " + cap.identifier + " names an unknown permission " + p);
    table.capabilities_.push_back(std::move(cap));
  }
  // Moved last, since the checks above still search the map.
  table.grants_ = std::move(permissions);
  return table;
}

// Denied commands count as known, and so do permissions that no capability uses.
bool PermissionTable::knows(std::string_view command) const {
  return std::any_of(grants_.begin(), grants_.end(), [&](const auto& entry) {
    return entry.second.allow.count(command) || entry.second.deny.count(command);
  });
}

// Starts from refusal and goes through all capabilities, because a later one may deny what an
// earlier one allowed. A deny counts only if its capability matches both the window and the
// origin.
bool PermissionTable::allows(std::string_view window_label, std::string_view origin,
                             std::string_view command) const {
  bool allowed = false;
  // The added slash supplies the path "/" that a pattern without a path expects, so the origin
  // must come without one.
  const std::string remote_url = std::string(origin) + "/";
  for (const Capability& cap : capabilities_) {
    // A label ending in '*' stands for every label it begins ("server:*": each server's page).
    const auto names = [window_label](const std::string& label) {
      // Only a final '*' is special. A label of "*" alone leaves an empty prefix and so names
      // every window.
      if (!label.empty() && label.back() == '*')
        return window_label.starts_with(std::string_view(label).substr(0, label.size() - 1));
      return label == window_label;
    };
    if (std::none_of(cap.windows.begin(), cap.windows.end(), names)) continue;
    bool origin_matches = (cap.local && origin == kLocalAssetOrigin) ||
                          std::any_of(cap.remote_urls.begin(), cap.remote_urls.end(),
                                      [&](const std::string& pattern) {
                                        return url_pattern_matches(pattern, remote_url);
                                      });
    if (!origin_matches) continue;
    for (const std::string& name : cap.permissions) {
      auto it = grants_.find(name);
      if (it == grants_.end()) continue;
      if (it->second.deny.count(command)) return false;  // a deny always wins
      if (it->second.allow.count(command)) allowed = true;
    }
  }
  return allowed;
}

}  // namespace fw
