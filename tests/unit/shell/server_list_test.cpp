// The list of servers: what servers.json holds and reads back, ids that are never given twice,
// a damaged file kept for the person, and the first start after the version with one server.
#include "shell/server_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "shell/certificate_pins.h"

#include "shell_fixture.h"

namespace {

using shell_test::kLocal;
using shell_test::ShellApp;
using tarnwick::parse_server_list;
using tarnwick::ServerEntry;
using tarnwick::ServerList;

url::Url address(const char* text) { return *url::parse(text); }

ServerList parsed(const std::string& text) {
  auto list = parse_server_list(text);
  EXPECT_TRUE(list) << list.error() << "\n" << text;
  return list ? *list : ServerList{};
}

TEST(ServerList, ReadsBackWhatItWrites) {
  ServerList list;
  list.add(address("https://tasks.example.org/"));
  ServerEntry& second = list.add(address("http://127.0.0.1:8080/"));
  second.name = "Home \"tasks\" \u00e9";
  second.renamed = true;
  second.last_opened = std::chrono::sys_days{std::chrono::year{2026} / 1 / 4} +
                       std::chrono::hours{14} + std::chrono::minutes{43} + std::chrono::seconds{7};
  list.servers[0].in_unnamed_session = true;
  second.zoom = 1.25;
  list.open = "2";

  const std::string text = tarnwick::server_list_contents(list);
  EXPECT_NE(text.find("\"last_opened\": \"2026-01-04T14:43:07Z\""), std::string::npos) << text;
  EXPECT_EQ(parsed(text), list);
  EXPECT_EQ(list.servers[0].name, "tasks.example.org");
  EXPECT_EQ(list.servers[1].id, "2");
  EXPECT_EQ(list.next_id, 3u);
}

// A zoom that is not a level the menu could set is the actual size; none at all is a server an
// earlier version kept, whose zoom is still to be learned.
TEST(ServerList, ReadsAZoomOnlyWhereTheMenuCouldHaveSetIt) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases{
      {R"("zoom": 1.5)", 1.5},    {R"("zoom": 0.3)", 0.3},   {R"("zoom": 9)", 1.0},
      {R"("zoom": -1)", 1.0},     {R"("zoom": "big")", 1.0}, {R"("zoom": null)", 1.0},
      {R"("x": 0)", std::nullopt}};
  for (const auto& [field, zoom] : cases) {
    SCOPED_TRACE(field);
    const ServerList list =
        parsed(R"({"servers": [{"id": "1", "address": "http://a/", )" + field + "}]}");
    ASSERT_EQ(list.servers.size(), 1u);
    EXPECT_EQ(list.servers[0].zoom, zoom);
  }
  ServerList list;
  EXPECT_EQ(list.add(address("http://a/")).zoom, 1.0) << "a new server starts at the actual size";
}

TEST(ServerList, KeepsAddressesAsSetServerNormalisesThem) {
  const ServerList list = parsed(R"({"servers": [
      {"id": "1", "address": "HTTP://MyServer:9876/some/page?x=1"},
      {"id": "2", "address": "https://host:443"}]})");
  ASSERT_EQ(list.servers.size(), 2u);
  EXPECT_EQ(list.servers[0].address.href(), "http://myserver:9876/");
  EXPECT_EQ(list.servers[0].name, "myserver:9876");  // the host, with its port
  EXPECT_EQ(list.servers[1].address.href(), "https://host/");
  EXPECT_EQ(list.servers[1].name, "host");
}

TEST(ServerList, NeverGivesAnIdTwice) {
  ServerList list;
  list.add(address("http://a/"));
  list.add(address("http://b/"));
  list.servers.erase(list.servers.begin() + 1);  // the second is gone, its id with it
  ServerList read = parsed(tarnwick::server_list_contents(list));
  EXPECT_EQ(read.add(address("http://c/")).id, "3");

  // A file edited by hand whose next id lags behind its ids, or has none.
  for (const char* text : {R"({"next_id": 2, "servers": [{"id": "7", "address": "http://a/"}]})",
                           R"({"servers": [{"id": "7", "address": "http://a/"}]})"}) {
    SCOPED_TRACE(text);
    ServerList edited = parsed(text);
    EXPECT_EQ(edited.add(address("http://b/")).id, "8");
  }
}

TEST(ServerList, ADamagedFileSaysWhy) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"{\"servers\": [", "it is not JSON"},
      {"\xff\xfe", "it is not UTF-8 text"},
      {"[]", "it is not a JSON object"},
      {"{}", "it has no list of servers"},
      {R"({"servers": [{"address": "http://a/"}]})", "a server has no usable id"},
      {R"({"servers": [{"id": "../1", "address": "http://a/"}]})", "a server has no usable id"},
      {R"({"servers": [{"id": "1"}]})", "the server 1 has no address"},
      {R"({"servers": [{"id": "1", "address": "ftp://a/"}]})",
       "the server 1 has an address that cannot be used"},
      {R"({"servers": [{"id": "1", "address": "http://a/"}, {"id": "1", "address": "http://b/"}]})",
       "the id 1 is given twice"},
      {R"({"servers": [{"id": "1", "address": "http://a/", "renamed": "yes"}]})",
       "the server 1 has a \"renamed\" that is not true or false"},
      {R"({"servers": [{"id": "1", "address": "http://a/", "last_opened": "yesterday"}]})",
       "the server 1 has a \"last_opened\" that is not a time"},
      {R"({"servers": [{"id": "1", "address": "http://a/", "last_opened": "2026-02-30T00:00:00Z"}]})",
       "the server 1 has a \"last_opened\" that is not a time"},
      {R"({"servers": [{"id": "1", "address": "http://a/"}], "open": "2"})",
       "the server it opens is not in it"},
      {R"({"servers": [], "next_id": 0})", "its next id is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto list = parse_server_list(c.text);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), c.why);
  }
}

// --- at start-up, through the whole shell

std::filesystem::path list_file(const ShellApp& app) { return app.settings() / "servers.json"; }

TEST(ServerListFile, ADamagedFileIsKeptAsideAndTheWindowSaysSo) {
  ShellApp app;
  const std::string damaged = R"({"servers": [{"id": "1", "address": "http://a/"},)";
  shell_test::write_file(list_file(app), damaged);
  app.start(R"({"server":"http://localhost:9876/"})", [&] {
    ASSERT_EQ(app.window().toasts.size(), 1u);
    EXPECT_EQ(app.window().toasts[0],
              "The list of servers could not be read (it is not JSON). It was kept as "
              "servers.json.damaged.");
  });
  EXPECT_EQ(shell_test::read_file(app.settings() / "servers.json.damaged"), damaged);
  // A fresh list holds the saved server.
  ServerList fresh = parsed(shell_test::read_file(list_file(app)));
  ASSERT_EQ(fresh.servers.size(), 1u);
  EXPECT_EQ(fresh.servers[0].address.href(), "http://localhost:9876/");

  // Damaged again, the first one kept aside stays as it was.
  shell_test::write_file(list_file(app), "{");
  app.log->windows.clear();
  app.start([&] {
    ASSERT_EQ(app.window().toasts.size(), 1u);
    EXPECT_NE(app.window().toasts[0].find("servers.json.damaged-2"), std::string::npos);
  });
  EXPECT_EQ(shell_test::read_file(app.settings() / "servers.json.damaged"), damaged);
  EXPECT_EQ(shell_test::read_file(app.settings() / "servers.json.damaged-2"), "{");
}

// A list started anew gives no server an id whose session an earlier list left on disk: the
// new server would be signed in as the old one was, on the same host even at another port.
TEST(ServerListFile, AListStartedAnewSkipsTheIdsOfSessionsLeftOnDisk) {
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    ShellApp app;
    if (damaged) shell_test::write_file(list_file(app), "{");
    app.log->kept_sessions = {"1", "12", "7", "not-a-server", "3x"};
    app.start(R"({"server":"http://localhost:9876/"})", [] {});
    ServerList fresh = parsed(shell_test::read_file(list_file(app)));
    ASSERT_EQ(fresh.servers.size(), 1u);
    EXPECT_EQ(fresh.servers[0].id, "13");
    EXPECT_EQ(fresh.next_id, 14u);
    // Not an upgrade from the version with one server: nothing of the shared session moves.
    EXPECT_TRUE(app.log->moved_sessions.empty());
  }
}

// What a start makes of the settings folder, as earlier versions and earlier starts left it.
TEST(ServerListFile, FirstStartAfterTheVersionWithOneServer) {
  struct Case {
    const char* what;
    const char* server_json;   // nullptr: none
    const char* servers_json;  // nullptr: none
    const char* move_error;    // the platform cannot move the unnamed session's data
    std::vector<std::string> moved;
    const char* session;  // of the window
    // The list after the start: each server's id, address and whether its data is still in
    // the unnamed session; the open one's id.
    std::vector<std::tuple<std::string, std::string, bool>> servers;
    const char* open;
  };
  const char* kSaved = R"({"server":"http://localhost:9876/"})";
  const Case cases[] = {
      {"a first start ever", nullptr, nullptr, nullptr, {}, "1", {}, ""},
      {"the upgrade: the saved server becomes the first, with the sign-ins it had",
       kSaved,
       nullptr,
       nullptr,
       {"1"},
       "1",
       {{"1", "http://localhost:9876/", false}},
       "1"},
      {"an upgrade whose move fails keeps the sign-ins where they are, for a later start",
       kSaved,
       nullptr,
       "Permission denied",
       {},
       "",
       {{"1", "http://localhost:9876/", true}},
       "1"},
      {"a start after a crash in the middle of the move finishes it",
       kSaved,
       R"({"next_id": 2, "open": "1", "servers": [{"id": "1", "address": "http://localhost:9876/",
           "in_unnamed_session": true}]})",
       nullptr,
       {"1"},
       "1",
       {{"1", "http://localhost:9876/", false}},
       "1"},
      {"a later start moves nothing",
       kSaved,
       R"({"next_id": 3, "open": "2", "servers": [{"id": "1", "address": "http://a/"},
           {"id": "2", "address": "http://localhost:9876/"}]})",
       nullptr,
       {},
       "2",
       {{"1", "http://a/", false}, {"2", "http://localhost:9876/", false}},
       "2"},
      {"server.json written, servers.json not yet: the open server takes its address",
       kSaved,
       R"({"next_id": 3, "open": "2", "servers": [{"id": "1", "address": "http://a/"},
           {"id": "2", "address": "http://b/"}]})",
       nullptr,
       {},
       "2",
       {{"1", "http://a/", false}, {"2", "http://localhost:9876/", false}},
       "2"},
      {"none open: the server at the saved address is",
       kSaved,
       R"({"next_id": 3, "servers": [{"id": "1", "address": "http://a/"},
           {"id": "2", "address": "http://localhost:9876/"}]})",
       nullptr,
       {},
       "2",
       {{"1", "http://a/", false}, {"2", "http://localhost:9876/", false}},
       "2"},
      {"none open and none at the saved address: it is added, with nothing to move",
       kSaved,
       R"({"next_id": 2, "servers": [{"id": "1", "address": "http://a/"}]})",
       nullptr,
       {},
       "2",
       {{"1", "http://a/", false}, {"2", "http://localhost:9876/", false}},
       "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellApp app;
    if (c.servers_json) shell_test::write_file(list_file(app), c.servers_json);
    if (c.move_error) app.log->move_error = c.move_error;
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    app.start(c.server_json ? std::optional<std::string>(c.server_json) : std::nullopt,
              [&] { EXPECT_EQ(app.window().spec().window.session, c.session); });
    EXPECT_EQ(app.log->moved_sessions, c.moved);
    if (c.servers.empty()) {
      EXPECT_FALSE(std::filesystem::exists(list_file(app)));
      continue;
    }
    ServerList after = parsed(shell_test::read_file(list_file(app)));
    std::vector<std::tuple<std::string, std::string, bool>> servers;
    for (const ServerEntry& entry : after.servers)
      servers.emplace_back(entry.id, entry.address.href(), entry.in_unnamed_session);
    EXPECT_EQ(servers, c.servers);
    EXPECT_EQ(after.open, c.open);
    const ServerEntry* shown = after.open_server();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->last_opened);
    EXPECT_GE(*shown->last_opened, before);
  }
}

TEST(ServerListFile, SetServerChangesTheOpenServerOrAddsTheFirst) {
  ShellApp app;
  app.start([&] {
    const std::string session = app.window().spec().window.session;
    ASSERT_TRUE(app.call(kLocal, "set_server", {{"url", "localhost:9876"}}).ok);
    ServerList first = parsed(shell_test::read_file(list_file(app)));
    ASSERT_EQ(first.servers.size(), 1u);
    // The first server gets the session the window's Connect page used.
    EXPECT_EQ(first.servers[0].id, session);
    EXPECT_EQ(first.open, session);
    EXPECT_EQ(first.servers[0].address.href(), "http://localhost:9876/");
    EXPECT_EQ(first.servers[0].name, "localhost:9876");
    EXPECT_TRUE(first.servers[0].last_opened);

    // Change server…: the same server, at a new address, named after its new host.
    ASSERT_TRUE(app.call(kLocal, "set_server", {{"url", "HTTP://Other:8080/x"}}).ok);
    ServerList changed = parsed(shell_test::read_file(list_file(app)));
    ASSERT_EQ(changed.servers.size(), 1u);
    EXPECT_EQ(changed.servers[0].id, session);
    EXPECT_EQ(changed.servers[0].address.href(), "http://other:8080/");
    EXPECT_EQ(changed.servers[0].name, "other:8080");
    EXPECT_EQ(changed.next_id, 2u);
  });
  // server.json stays the open server's file.
  EXPECT_EQ(shell_test::read_file(app.server_file()), R"({"server":"http://other:8080/"})");
}

// Each server keeps its own zoom. The one zoom an earlier version kept (zoom.json) goes to the
// server it showed, the open one; the others start at the actual size, as they did.
TEST(ServerListFile, EachServerKeepsItsZoomAndTheEarlierVersionsGoesToTheOpenOne) {
  struct Case {
    const char* what;
    const char* servers_json;   // nullptr: none
    double window;              // the zoom the window starts at
    std::vector<double> zooms;  // each server's, as saved
  };
  const Case cases[] = {
      {"the upgrade from one server", nullptr, 1.5, {1.5}},
      {"a list of the version without zooms: the open one takes it",
       R"({"next_id": 3, "open": "2", "servers": [{"id": "1", "address": "http://a/"},
           {"id": "2", "address": "http://localhost:9876/"}]})",
       1.5,
       {1.0, 1.5}},
      {"a list with zooms keeps them",
       R"({"next_id": 3, "open": "2", "servers": [{"id": "1", "address": "http://a/", "zoom": 2},
           {"id": "2", "address": "http://localhost:9876/", "zoom": 0.8}]})",
       0.8,
       {2.0, 0.8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellApp app;
    if (c.servers_json) shell_test::write_file(list_file(app), c.servers_json);
    shell_test::write_file(app.settings() / "zoom.json", R"({"zoom": 1.5})");
    app.start(R"({"server":"http://localhost:9876/"})",
              [&] { EXPECT_DOUBLE_EQ(app.window().zoom_level, c.window); });
    std::vector<double> zooms;
    for (const ServerEntry& entry : parsed(shell_test::read_file(list_file(app))).servers)
      zooms.push_back(entry.zoom.value_or(-1));
    EXPECT_EQ(zooms, c.zooms);
  }
}

// The menu's zoom is the shown server's: its entry keeps it, and a server added keeps the zoom
// its Connect page had.
TEST(ServerListFile, TheMenusZoomIsKeptForTheShownServer) {
  ShellApp app;
  shell_test::write_file(list_file(app), R"({"next_id": 3, "open": "2", "servers": [
      {"id": "1", "address": "http://a/", "zoom": 2}, {"id": "2", "address": "http://b/"}]})");
  app.start(R"({"server":"http://b/"})", [&] {
    app.menu("zoom_in");
    EXPECT_DOUBLE_EQ(app.window().zoom_level, 1.1);
  });
  ServerList after = parsed(shell_test::read_file(list_file(app)));
  ASSERT_EQ(after.servers.size(), 2u);
  EXPECT_EQ(after.servers[0].zoom, 2.0) << "another server's zoom changed";
  EXPECT_EQ(after.servers[1].zoom, 1.1);

  ShellApp first;
  first.start([&] {
    first.menu("zoom_out");
    ASSERT_TRUE(first.call(kLocal, "set_server", {{"url", "localhost:9876"}}).ok);
  });
  after = parsed(shell_test::read_file(list_file(first)));
  ASSERT_EQ(after.servers.size(), 1u);
  EXPECT_EQ(after.servers[0].zoom, 0.9);
}

TEST(ServerListFile, ARenamedServerKeepsItsNameAcrossAChangeOfAddress) {
  ShellApp app;
  shell_test::write_file(
      list_file(app),
      R"({"open": "1", "servers": [{"id": "1", "address": "http://a/", "name": "Home", "renamed": true}]})");
  app.start(R"({"server":"http://a/"})", [&] {
    ASSERT_TRUE(app.call(kLocal, "set_server", {{"url", "http://b/"}}).ok);
  });
  ServerList after = parsed(shell_test::read_file(list_file(app)));
  ASSERT_EQ(after.servers.size(), 1u);
  EXPECT_EQ(after.servers[0].address.href(), "http://b/");
  EXPECT_EQ(after.servers[0].name, "Home");
  EXPECT_TRUE(after.servers[0].renamed);
}

// Each server's pinned certificates count in its own web session only.
TEST(ServerListFile, PinnedCertificatesGoToTheSessionOfTheirServer) {
  ShellApp app;
  shell_test::write_file(list_file(app), R"({"open": "1", "servers": [
      {"id": "1", "address": "https://a.example/"}, {"id": "2", "address": "https://b.example:8443/"}]})");
  tarnwick::CertificatePins pins;
  for (const char* host : {"b.example", "a.example", "c.example"})
    pins.push_back({host, 443, "AA", "s", "i", "from", "until", std::string("PEM of ") + host});
  ASSERT_TRUE(tarnwick::save_certificate_pins(app.settings() / "trusted-certificates.json", pins));
  app.start(R"({"server":"https://a.example/"})", [] {});
  std::vector<std::pair<std::string, std::string>> trusted;  // session, PEM
  for (size_t i = 0; i < app.log->trusted.size(); ++i)
    trusted.emplace_back(app.log->trusted_sessions.at(i), app.log->trusted[i].second);
  std::sort(trusted.begin(), trusted.end());
  const std::vector<std::pair<std::string, std::string>> expected{
      {"1", "PEM of a.example"},
      // A pin of no server's host was made for the one the Connect page is connecting.
      {"1", "PEM of c.example"},
      {"2", "PEM of b.example"}};
  EXPECT_EQ(trusted, expected);
}

// A name typed in the Rename dialog is one label in a list.
TEST(ServerList, ATypedNameIsKeptOnOneLineWithoutTheSpacesAroundIt) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Home", "Home"},
      {"  Work  ", "Work"},
      {"\u00a0Mum\u2019s\u3000", "Mum\u2019s"},  // no-break and ideographic spaces count too
      {"Two\nlines\tand a tab", "Two lines and a tab"},
      {" \t ", ""},
  };
  for (const auto& [typed, kept] : cases)
    EXPECT_EQ(tarnwick::server_name_on_one_line(typed), kept) << typed;
}

}  // namespace

// A page's title as the name of its server: one line, without the count a page puts before
// its title, cut to a length a menu can show.
TEST(ServerNameFromTitle, KeepsTheTitleWithoutItsCountInOneLine) {
  const std::string long_title(100, 'x');
  struct Case {
    const char* title;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Tasks", "Tasks"},
      {"(3) Tasks", "Tasks"},
      {"(12)Tasks", "Tasks"},
      {"(99+) My Day", "My Day"},
      {"  Home\n\ttasks  ", "Home tasks"},
      {"\u00a0Caf\u00e9 \u2014 tasks\u00a0", "Caf\u00e9 \u2014 tasks"},
      // Not a count: parentheses kept as they are.
      {"(home) Tasks", "(home) Tasks"},
      {"() Tasks", "() Tasks"},
      {"(3 Tasks", "(3 Tasks"},
      {"Tasks (3)", "Tasks (3)"},
      // Nothing left to name it by.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"(3)", std::nullopt},
      {"(3) \n", std::nullopt},
      {long_title.c_str(), std::string(80, 'x') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(tarnwick::server_name_from_title(c.title), c.name);
  }
  // Cut at a character, never inside one.
  const std::string accented = "\u00e9" + std::string(79, 'a') + "\u00e9\u00e9";
  EXPECT_EQ(tarnwick::server_name_from_title(accented), "\u00e9" + std::string(79, 'a') + "\u2026");
}

TEST(ServerNameFromTitle, FollowsTheTitleOnlyWhenTheNameChangesAndThePersonChoseNone) {
  ServerEntry entry{.id = "1",
                    .address = address("http://127.0.0.1:8080/"),
                    .name = "127.0.0.1:8080",
                    .renamed = false,
                    .last_opened = std::nullopt,
                    .in_unnamed_session = false,
                    .zoom = std::nullopt};
  EXPECT_TRUE(tarnwick::follow_page_title(entry, "(3) Tasks"));
  EXPECT_EQ(entry.name, "Tasks");
  // Only the count changed: nothing to save.
  EXPECT_FALSE(tarnwick::follow_page_title(entry, "(4) Tasks"));
  EXPECT_FALSE(tarnwick::follow_page_title(entry, "   "));
  EXPECT_EQ(entry.name, "Tasks");
  EXPECT_TRUE(tarnwick::follow_page_title(entry, "My Day"));
  EXPECT_EQ(entry.name, "My Day");

  entry.renamed = true;
  entry.name = "Home";
  EXPECT_FALSE(tarnwick::follow_page_title(entry, "Tasks"));
  EXPECT_EQ(entry.name, "Home");
}
