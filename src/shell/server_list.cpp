/*
 * Turns the server list into JSON text and back, and keeps ids and names in order as servers are
 * added, moved or retitled. Reading is strict: one entry that fails to parse rejects the whole
 * text, so the caller gets a complete list or a reason. An id can also name the server's web
 * session, so ids must be unique. Page titles are put on one line, stripped of a leading count and
 * shortened before they become names; an entry marked as renamed keeps its name through new titles
 * and moves.
 */
#include "shell/server_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "shell/server_address.h"
#include "shell/zoom.h"

namespace tarnwick {
namespace {

using Json = nlohmann::json;
namespace chrono = std::chrono;

// "2026-01-04T14:43:00Z"
std::string iso_time(chrono::sys_seconds time) {
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970 too: one
  // second before the epoch gives 1969-12-31T23:59:59Z.
  const auto day = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<chrono::sys_seconds> parse_iso_time(const std::string& text) {
  int year = 0;
  unsigned month = 0, day = 0;
  int hours = 0, minutes = 0, seconds = 0;
  char zone = 0;
  int used = 0;
  // The %n is not counted among the 7 conversions; it stores how much was read, so text after the
  // 'Z' is refused. The widths are upper limits, so single digits pass as well.
  if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c%n", &year, &month, &day, &hours,
                  &minutes, &seconds, &zone, &used) != 7 ||
      zone != 'Z' || static_cast<size_t>(used) != text.size())
    return std::nullopt;
  const chrono::year_month_day date{chrono::year{year}, chrono::month{month}, chrono::day{day}};
  // The signed fields can read "-1", hence the checks below zero. Second 60 is let through and
  // carries over: 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || hours > 23 || minutes > 59 || seconds > 60 || hours < 0 || minutes < 0 ||
      seconds < 0)
    return std::nullopt;
  return chrono::sys_days{date} + chrono::hours{hours} + chrono::minutes{minutes} +
         chrono::seconds{seconds};
}

// Ids name web sessions, and so folders: digits, letters, '-' and '_' only.
bool is_usable_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

// The number an id made by ServerList::add holds; nothing for an id of another form.
std::optional<std::uint64_t> id_number(const std::string& id) {
  // At most 19 digits, so the sum below cannot overflow 64 bits. A leading zero is refused because
  // "07" and "7" are different ids.
  if (id.empty() || id.size() > 19 || id.front() == '0') return std::nullopt;
  std::uint64_t n = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

base::Result<ServerEntry> parse_entry(const Json& item) {
  if (!item.is_object()) return base::fail("a server is not a JSON object");
  auto id = item.find("id");
  if (id == item.end() || !id->is_string() || !is_usable_id(id->get<std::string>()))
    return base::fail("a server has no usable id");
  const std::string where = "the server " + id->get<std::string>() + " ";
  auto address = item.find("address");
  if (address == item.end() || !address->is_string()) return base::fail(where + "has no address");
  auto normalised = normalize_server_address(address->get<std::string>());
  if (!normalised) return base::fail(where + "has an address that cannot be used");
  // These values stand for fields the file leaves out; only the id and the address are required.
  ServerEntry entry{.id = id->get<std::string>(),
                    .address = *normalised,
                    .name = server_name_for(*normalised),
                    .renamed = false,
                    .last_opened = std::nullopt,
                    .in_unnamed_session = false,
                    .zoom = std::nullopt};
  if (auto name = item.find("name"); name != item.end()) {
    if (!name->is_string()) return base::fail(where + "has a name that is not text");
    entry.name = name->get<std::string>();
  }
  for (auto [field, flag] : {std::pair{"renamed", &entry.renamed},
                             std::pair{"in_unnamed_session", &entry.in_unnamed_session}}) {
    auto member = item.find(field);
    if (member == item.end()) continue;
    if (!member->is_boolean())
      return base::fail(where + "has a \"" + field + "\" that is not true or false");
    *flag = member->get<bool>();
  }
  auto opened = item.find("last_opened");
  // A null is what server_list_contents writes for a server never opened, so it counts as absent.
  if (opened != item.end() && !opened->is_null()) {
    auto time = opened->is_string() ? parse_iso_time(opened->get<std::string>()) : std::nullopt;
    if (!time) return base::fail(where + "has a \"last_opened\" that is not a time");
    entry.last_opened = *time;
  }
  // A level the menu could not have set is the actual size, as in zoom.json: not worth
  // setting the whole list aside.
  if (auto zoom = item.find("zoom"); zoom != item.end())
    entry.zoom =
        zoom->is_number() && is_zoom_level(zoom->get<double>()) ? zoom->get<double>() : kActualSize;
  return entry;
}

}  // namespace

ServerEntry* ServerList::find(std::string_view id) {
  // An empty id means no server, as in an `open` that names none. The pointer leads into
  // `servers`, so look the entry up again after adding or removing one.
  if (id.empty()) return nullptr;
  for (ServerEntry& entry : servers)
    if (entry.id == id) return &entry;
  return nullptr;
}

const ServerEntry* ServerList::find(std::string_view id) const {
  return const_cast<ServerList*>(this)->find(id);
}

ServerEntry& ServerList::add(const url::Url& address) {
  ServerEntry entry{.id = next_server_id(),
                    .address = address,
                    .name = server_name_for(address),
                    .renamed = false,
                    .last_opened = std::nullopt,
                    .in_unnamed_session = false,
                    .zoom = kActualSize};
  // The entry must take its id before the counter moves on: set_server raises next_id to the
  // page's own id just before calling this, so that the new server keeps that page's session.
  // `open` is left for the caller to set.
  ++next_id;
  return servers.emplace_back(std::move(entry));
}

std::string ServerList::open_session() const {
  const ServerEntry* shown = open_server();
  // With no server open, the session is already the one the next added server will own, so what is
  // done there before the server is saved stays with it.
  return shown ? session_of(*shown) : next_server_id();
}

std::string server_name_for(const url::Url& address) { return address.host(); }

std::string session_of(const ServerEntry& entry) {
  return entry.in_unnamed_session ? std::string() : entry.id;
}

void move_server(ServerEntry& entry, const url::Url& address) {
  // set_server calls this even when it only confirms the same address; returning here keeps a name
  // taken from the page's title from falling back to the address.
  if (entry.address == address) return;
  entry.address = address;
  if (!entry.renamed) entry.name = server_name_for(address);
}

namespace {

// Longer titles are cut (at a character) to this many characters and an ellipsis.
constexpr size_t kLongestName = 80;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// "(3) ", "(99+)": the count a page puts before its title.
std::string_view without_leading_count(std::string_view text) {
  if (!text.starts_with('(')) return text;
  size_t i = 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // Counted before the '+', so "(+)" is no count. "(99+) Tasks" has 2 digits and gives "Tasks";
  // "(new) Tasks" has none and comes back whole.
  const size_t digits = i - 1;
  if (i < text.size() && text[i] == '+') ++i;
  if (digits == 0 || i >= text.size() || text[i] != ')') return text;
  return base::trim_unicode_whitespace(text.substr(i + 1));
}

}  // namespace

std::string server_name_on_one_line(std::string_view text) {
  std::string line;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A run of spaces and control characters becomes one space, and none at the start. Bytes from
    // 0x80 up are copied untouched, which keeps UTF-8 characters whole.
    if (byte < 0x20 || byte == 0x7F || c == ' ') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  return std::string(base::trim_unicode_whitespace(line));
}

std::optional<std::string> server_name_from_title(std::string_view title) {
  // A script may set any title: it is put on one line first.
  const std::string line = server_name_on_one_line(title);
  // This is a view into `line`, which has to outlive it.
  const std::string_view text = without_leading_count(line);
  if (text.empty()) return std::nullopt;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_utf8_continuation(text[i])) continue;
    // The count is compared before it is raised, so 80 characters pass whole and the 81st triggers
    // the cut. `i` is then at that character's first byte, so no character is split.
    if (characters++ == kLongestName)
      return std::string(base::trim_unicode_whitespace(text.substr(0, i))) + "\u2026";
  }
  return std::string(text);
}

bool follow_page_title(ServerEntry& entry, std::string_view title) {
  if (entry.renamed) return false;
  auto name = server_name_from_title(title);
  // A title that is blank or only a count leaves the old name; the result tells whether the name
  // changed.
  if (!name || *name == entry.name) return false;
  entry.name = std::move(*name);
  return true;
}

std::string server_list_contents(const ServerList& list) {
  Json servers = Json::array();
  for (const ServerEntry& entry : list.servers) {
    Json item = {{"id", entry.id},
                 {"address", entry.address.href()},
                 {"name", entry.name},
                 {"renamed", entry.renamed},
                 {"last_opened", entry.last_opened ? Json(iso_time(*entry.last_opened)) : Json()}};
    if (entry.in_unnamed_session) item["in_unnamed_session"] = true;
    if (entry.zoom) item["zoom"] = *entry.zoom;
    servers.push_back(std::move(item));
  }
  Json doc = {{"servers", std::move(servers)}, {"next_id", list.next_id}};
  // An empty `open` must be left out, since parse_server_list refuses an id it cannot find in the
  // list. Bytes in names that are not valid UTF-8 are replaced when dumped, where the default
  // would throw.
  if (!list.open.empty()) doc["open"] = list.open;
  // Names come from pages' titles, whose text the file keeps as it is.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

base::Result<ServerList> parse_server_list(std::string_view text) {
  if (!base::is_valid_utf8(text)) return base::fail("it is not UTF-8 text");
  auto doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::fail("it is not JSON");
  if (!doc.is_object()) return base::fail("it is not a JSON object");
  auto servers = doc.find("servers");
  if (servers == doc.end() || !servers->is_array()) return base::fail("it has no list of servers");

  ServerList list;
  std::set<std::string> ids;
  std::uint64_t highest = 0;
  for (const Json& item : *servers) {
    auto entry = parse_entry(item);
    if (!entry) return base::fail(entry.error());
    // With a repeated id, find would reach only the first of the two entries.
    if (!ids.insert(entry->id).second) return base::fail("the id " + entry->id + " is given twice");
    if (auto n = id_number(entry->id)) highest = std::max(highest, *n);
    list.servers.push_back(std::move(*entry));
  }
  auto next = doc.find("next_id");
  if (next != doc.end()) {
    // Negative numbers, fractions and zero are refused; a missing field leaves the default, which
    // the ids read above may still raise.
    if (!next->is_number_unsigned() || next->get<std::uint64_t>() == 0)
      return base::fail("its next id is not a number");
    list.next_id = next->get<std::uint64_t>();
  }
  // An id is never given twice: one the file holds beyond its next id (a hand edit) moves the
  // next id past it.
  if (highest >= list.next_id) {
    if (highest == std::numeric_limits<std::uint64_t>::max())
      return base::fail("its ids are used up");
    // With ids "2" and "7" and a next_id of 3, the next id becomes 8.
    list.next_id = highest + 1;
  }
  auto open = doc.find("open");
  if (open != doc.end() && !open->is_null()) {
    // Looked up in `list`, so this has to come after the entries are read.
    if (!open->is_string() || !list.find(open->get<std::string>()))
      return base::fail("the server it opens is not in it");
    list.open = open->get<std::string>();
  }
  return list;
}

}  // namespace tarnwick
