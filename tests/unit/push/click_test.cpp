// Notification clicks: which paths count, what is kept for the next page, and what the main
// window is asked to do.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "doubles.h"
#include "push/click.h"
#include "push/open_path.h"

namespace {

using namespace push_test;

// Follows a clicked notification's path from the script built for it to what the window is asked
// to do. The script is compared as text with script_for, and, where a JavaScript engine is
// configured, also run to see what it assigns. The routing tests then send paths through
// route_notification_click and look in two places: the stored open path, which take_open_path
// hands out once, and the operations a fake window recorded. Window work runs on the fake main
// thread, so a test drains that thread before it looks at the window.
std::string script_for(const std::string& literal) {
  return "if (location.protocol.startsWith('http')) { location.assign(" + literal + ") }";
}

// The paths hold real control characters, while the expected literals are mostly raw strings: a
// newline byte in the path must come out as a backslash and an n.
TEST(NavigationScript, PathIsAJsonStringLiteral) {
  struct Case {
    std::string path;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {"/inbox", R"("/inbox")"},
      {R"(/say "hi"\now)", R"("/say \"hi\"\\now")"},
      {"/a\nb\tc\x01", R"("/a\nb\tc\u0001")"},
      {"/caf\xC3\xA9", "\"/caf\xC3\xA9\""},  // UTF-8 stays as it is
      {"/bad\xFF", "\"/bad\xEF\xBF\xBD\""},  // not UTF-8: replaced, no exception
      {"/</script>", R"("/</script>")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(push::navigation_script(c.path), script_for(c.literal));
  }
}

#ifdef TARNWICK_TEST_NODE
// Runs navigation_script(path) for each (protocol, path) in a JavaScript engine against a
// stand-in `location`, in one engine run, and returns what each assigned (a JSON array each).
std::optional<nlohmann::json> run_in_js(
    const std::vector<std::pair<std::string, std::string>>& cases) {
  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char name[] = "/tmp/tw_push_nav_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return std::nullopt;
  // Only the name is needed from here on; the stream below opens the file again by it.
  close(fd);
  {
    // The stream lives in a block of its own, so that it is flushed and closed before the engine
    // reads the file.
    std::ofstream js(name);
    js << "const results = [];\n";
    for (const auto& [protocol, path] : cases) {
      // Each case gets a function of its own, so the constants of one do not clash with the next,
      // and the local location hides any global one from the script.
      js << "(() => { const assigned = []; const location = { protocol: "
         << nlohmann::json(protocol).dump() << ", assign(u) { assigned.push(u); } };\n"
         << push::navigation_script(path) << "\nresults.push(assigned); })();\n";
    }
    js << "process.stdout.write(JSON.stringify(results));\n";
  }
  std::string command = std::string(TARNWICK_TEST_NODE) + " " + name;
  FILE* out = popen(command.c_str(), "r");
  std::string text;
  if (out) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    // A non-zero exit status drops whatever was printed, so an engine that stopped half way gives
    // no result instead of a partial one.
    if (pclose(out) != 0) text.clear();
  }
  std::remove(name);
  if (text.empty()) return std::nullopt;
  // With exceptions off, unreadable output gives a discarded value, which the caller's is_array
  // check turns into a failure.
  return nlohmann::json::parse(text, nullptr, false);
}

// What the page really does with the script: only the server's http(s) pages navigate, and
// to exactly the path given.
TEST(NavigationScript, NavigatesOnlyFromTheServersPages) {
  // The separator is U+2028, a line end to older JavaScript engines even inside a string. Its
  // literal is split because the a of "arator" would otherwise be read as one more hex digit. The
  // last path tries to close the string and assign a second address; it must arrive whole, as one
  // assignment.
  const std::vector<std::string> paths = {"/inbox",
                                          R"(/q"uo\te)",
                                          "/line\nbreak",
                                          "/sep\xE2\x80\xA8"
                                          "arator",
                                          "/caf\xC3\xA9",
                                          "/x');location.assign('/evil"};
  // Six paths under three protocols make 18 cases, and the results are matched to them by index,
  // so the order must stay the same.
  std::vector<std::pair<std::string, std::string>> cases;
  for (const std::string& path : paths)
    for (const char* protocol : {"https:", "http:", "tarnwick:"})
      cases.emplace_back(protocol, path);

  std::optional<nlohmann::json> results = run_in_js(cases);
  ASSERT_TRUE(results.has_value());
  ASSERT_TRUE(results->is_array());
  ASSERT_EQ(results->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [protocol, path] = cases[i];
    SCOPED_TRACE(protocol + " " + path);
    // The app's own pages (the Connect page) stay where they are.
    nlohmann::json expected =
        protocol == "tarnwick:" ? nlohmann::json::array() : nlohmann::json::array({path});
    EXPECT_EQ((*results)[i], expected);
  }
}
#endif

// The stored path belongs to the process and not to the fixture, so it is emptied on both sides of
// each test; a path left over would otherwise show up in the next one.
class ClickRouting : public ::testing::Test {
 protected:
  void SetUp() override { (void)push::take_open_path(); }
  void TearDown() override { (void)push::take_open_path(); }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
};

TEST_F(ClickRouting, IgnoresAnythingButAnAbsolutePath) {
  auto window = std::make_shared<FakeWindow>(app->main);
  app->windows["main"] = window;
  // The last two begin with a slash and still name another host: a browser reads // as the start
  // of a host, and takes a backslash for a slash in web addresses.
  const std::vector<std::optional<std::string>> ignored = {std::nullopt,
                                                           "",
                                                           "inbox",
                                                           "https://elsewhere.example/inbox",
                                                           " /inbox",
                                                           "//elsewhere.example/inbox",
                                                           "/\\elsewhere.example/inbox"};
  for (const auto& path : ignored) {
    push::route_notification_click(path, app);
    // Lets any posted window work run first; without it, the check for an empty operation list
    // could pass too early.
    app->main.drain();
    EXPECT_EQ(push::take_open_path(), std::nullopt) << path.value_or("(none)");
  }
  EXPECT_TRUE(window->ops().empty());
  // Paths that merely look odd are still paths.
  for (const char* path : {"/", "/a//b", "/a\\b", "/%2F%2Fhost"})
    EXPECT_TRUE(push::is_open_path(path)) << path;
}

TEST_F(ClickRouting, ShowsFocusesAndNavigatesTheMainWindowOnTheMainThread) {
  struct Case {
    const char* name;
    std::string path;
    bool window_fails;
  };
  // The same path as the one shown still navigates: the click asks for that page afresh.
  const std::vector<Case> cases = {
      {"plain path", "/tasks/42", false},
      {"same path again", "/tasks/42", false},
      {"quote and backslash", R"(/a"b\c)", false},
      {"window errors are ignored", "/inbox", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case starts with an empty record, so exactly three operations are
    // expected every time. A failing window records them too, which shows that an error from show
    // does not hold back focus or eval.
    auto window = std::make_shared<FakeWindow>(app->main, c.window_fails);
    app->windows["main"] = window;
    push::route_notification_click(c.path, app);
    app->main.drain();

    // The path is stored even though the window was also told to navigate.
    EXPECT_EQ(push::take_open_path(), c.path);
    auto ops = window->ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].name, "show");
    EXPECT_EQ(ops[1].name, "focus");
    EXPECT_EQ(ops[2].name, "eval");
    EXPECT_EQ(ops[2].script, push::navigation_script(c.path));
    for (const auto& op : ops) EXPECT_TRUE(op.on_main) << op.name;
  }
}

// Three ways to have nowhere to show the path: no window labelled "main", no app at all, and a
// main thread that takes no more tasks. The path must be kept in each.
TEST_F(ClickRouting, KeepsThePathWhenThereIsNoWindowToShowItIn) {
  auto other = std::make_shared<FakeWindow>(app->main);
  app->windows["settings"] = other;
  push::route_notification_click("/inbox", app);
  app->main.drain();
  EXPECT_EQ(push::take_open_path(), "/inbox");
  EXPECT_TRUE(other->ops().empty());

  push::route_notification_click("/no-app", nullptr);
  EXPECT_EQ(push::take_open_path(), "/no-app");

  // From here post returns false, so the path can only be found if storing it does not depend on
  // the posted task.
  app->main.stop();
  push::route_notification_click("/loop-gone", app);
  EXPECT_EQ(push::take_open_path(), "/loop-gone");
}

// There is one slot and no queue: the second click replaces the first, and taking it leaves the
// slot empty.
TEST_F(ClickRouting, LatestClickWinsAndIsTakenOnce) {
  push::route_notification_click("/first", nullptr);
  push::route_notification_click("/second", nullptr);
  EXPECT_EQ(push::take_open_path(), "/second");
  EXPECT_EQ(push::take_open_path(), std::nullopt);
}

}  // namespace
