// View > Zoom In, Zoom Out and Actual Size: the browser steps, and the level kept in the
// settings folder across launches.
#include <gtest/gtest.h>

#include "shell/zoom.h"
#include "shell_fixture.h"

namespace {

using shell_test::ShellApp;

TEST(ZoomSteps, GoUpAndDownTheBrowserSteps) {
  struct Case {
    double from;
    double in;
    double out;
  };
  // A level very close to a step counts as that step: 1.0000001 zooms out to 0.9, not to 1.0. A
  // level well between two steps, such as 1.15, goes to the step on either side, 1.1 or 1.25.
  const Case cases[] = {
      {1.0, 1.1, 0.9},       {1.1, 1.25, 1.0},
      {0.9, 1.0, 0.8},       {3.0, 3.0, 2.5},  // the largest step stays
      {0.3, 0.5, 0.3},                         // the smallest step stays
      {1.15, 1.25, 1.1},      // a level between steps goes to the neighbouring ones
      {1.0000001, 1.1, 0.9},  // a step as read back from the web view, a little off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_DOUBLE_EQ(tarnwick::zoom_in(c.from), c.in);
    EXPECT_DOUBLE_EQ(tarnwick::zoom_out(c.from), c.out);
  }
  // From the smallest to the largest and back by steps, through 1.
  double level = tarnwick::zoom_steps().front();
  int steps = 0;
  bool passed_actual_size = false;
  // The limit of 100 ends the loop should zoom_in stop advancing. The level is tested first, so
  // the counter is not raised once the largest step is reached.
  while (level < tarnwick::zoom_steps().back() && steps++ < 100) {
    level = tarnwick::zoom_in(level);
    // The comparison is exact on purpose: stepping has to land on kActualSize itself, not near it.
    passed_actual_size |= level == tarnwick::kActualSize;
  }
  EXPECT_TRUE(passed_actual_size);
  // With n steps there are n - 1 moves from the first to the last, so a skipped or repeated step
  // changes the count.
  EXPECT_EQ(steps, static_cast<int>(tarnwick::zoom_steps().size()) - 1);
}

TEST(ZoomFile, ReadsWhatItWroteAndNothingElse) {
  EXPECT_DOUBLE_EQ(tarnwick::parse_zoom_file(tarnwick::zoom_file_contents(1.25)), 1.25);
  EXPECT_DOUBLE_EQ(tarnwick::parse_zoom_file(tarnwick::zoom_file_contents(0.67)), 0.67);
  // These are texts that are not JSON or not an object, a member of the wrong type or name, and
  // levels out of range; 1e999 does not even fit a double. Each one gives actual size instead of
  // an error.
  const char* damaged[] = {"",
                           "{",
                           "[1.25]",
                           "{\"zoom\":\"1.25\"}",
                           "{\"z\":2}",
                           "{\"zoom\":0}",
                           "{\"zoom\":-1.1}",
                           "{\"zoom\":40}",
                           "{\"zoom\":1e999}",
                           "null"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    EXPECT_DOUBLE_EQ(tarnwick::parse_zoom_file(text), tarnwick::kActualSize);
  }
}

TEST(ZoomMenu, SitsInTheViewMenuWithBrowserShortcuts) {
  ShellApp app;
  app.start([&] {
    const fw::MenuItem* view = nullptr;
    for (const auto& menu : app.log->menu.menus)
      if (menu.label == "View") view = &menu;
    ASSERT_TRUE(view);
    // The three items are checked by position; others may follow them in the same menu.
    ASSERT_GE(view->children.size(), 3u);
    EXPECT_EQ(view->children[0].id, "zoom_in");
    EXPECT_EQ(view->children[0].accelerator, "CmdOrCtrl+Plus");
    // On many keyboards plus is Shift and the equals key, so the second shortcut works without
    // Shift.
    EXPECT_EQ(view->children[0].more_accelerators, std::vector<std::string>{"CmdOrCtrl+="});
    EXPECT_EQ(view->children[1].id, "zoom_out");
    EXPECT_EQ(view->children[1].accelerator, "CmdOrCtrl+-");
    EXPECT_EQ(view->children[2].id, "actual_size");
    EXPECT_EQ(view->children[2].accelerator, "CmdOrCtrl+0");
  });
}

TEST(ZoomMenu, ChangesTheWindowAndKeepsTheLevelForTheNextLaunch) {
  shell_test::TempDir home;
  // The temporary folder outlives all the launches below, which is what lets one launch find the
  // file of the one before.
  const auto file = home.path() / "app.tarnwick.desktop" / "zoom.json";
  // Each launch a fresh app on the same per-user folder.
  auto launch = [&](const std::function<void(ShellApp&)>& body) {
    shell_test::launch_on(home, body);
  };
  launch([&](ShellApp& app) {
    EXPECT_DOUBLE_EQ(app.window().zoom_level, 1.0);
    app.menu("zoom_in");
    app.menu("zoom_in");
    EXPECT_DOUBLE_EQ(app.window().zoom_level, 1.25);
    // Two clicks go from 1.0 through 1.1 to 1.25, and the file already holds 1.25 while the app
    // runs; it is not left until quitting.
    EXPECT_DOUBLE_EQ(tarnwick::parse_zoom_file(shell_test::read_file(file)), 1.25);
    app.menu("zoom_out");
    EXPECT_DOUBLE_EQ(app.window().zoom_level, 1.1);
  });
  launch([&](ShellApp& app) {
    // Nothing has been clicked in this launch, so 1.1 can only come from the file.
    EXPECT_DOUBLE_EQ(app.window().zoom_level, 1.1);
    app.menu("actual_size");
    EXPECT_DOUBLE_EQ(app.window().zoom_level, 1.0);
  });
  // Actual Size has to be saved like any other level; if it changed the window alone, 1.1 would
  // come back here.
  launch([&](ShellApp& app) { EXPECT_DOUBLE_EQ(app.window().zoom_level, 1.0); });
}

TEST(PageTools, FindAndPrintGoToTheWindow) {
  ShellApp app;
  app.start([&] {
    for (const char* id : {"find", "find_next", "find_previous", "print"}) app.menu(id);
    // The list keeps the order of the clicks. Next and previous both arrive at the window's
    // find_next, told apart by its backwards flag.
    EXPECT_EQ(app.window().page_tools,
              (std::vector<std::string>{"find", "find next", "find previous", "print"}));
  });
}

}  // namespace
