// File > Keep Running When Closed: the setting's file, the menu's check item and what the
// window is told.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/keep_running.h"
#include "shell_fixture.h"

namespace {

using shell_test::ShellApp;
using tarnwick::BackgroundSettings;

// Follows one setting from its file to the window. The first test writes and reads the file
// directly, including contents that are not valid settings. The second launches the app twice on
// the same home folder, so that a choice made in the menu has to travel through the file to the
// next launch.
TEST(KeepRunningFile, ReadsWhatItWroteAndDefaultsOnAnythingElse) {
  shell_test::TempDir dir;
  const auto file = dir.path() / "settings" / "background.json";
  const BackgroundSettings defaults;
  EXPECT_TRUE(defaults.keep_running_when_closed);
  EXPECT_FALSE(defaults.told_still_running);
  EXPECT_EQ(tarnwick::read_background_settings(file), defaults) << "no file";

  // Both values are the opposite of the defaults, so falling back to defaults could not pass for a
  // successful read.
  const BackgroundSettings written{.keep_running_when_closed = false, .told_still_running = true};
  ASSERT_TRUE(tarnwick::write_background_settings(file, written));  // makes the folder too
  EXPECT_EQ(tarnwick::read_background_settings(file), written);

  struct Case {
    const char* text;
    BackgroundSettings expected;
  };
  // Values are not converted: "no" and 0 both leave the default true. A missing key keeps its own
  // default while the other is read, and unknown keys are ignored.
  const Case cases[] = {
      {"", defaults},
      {"{", defaults},
      {"[false]", defaults},
      {"{\"keep_running_when_closed\": \"no\"}", defaults},
      {"{\"keep_running_when_closed\": 0}", defaults},
      {"{\"told_still_running\": true}",
       {.keep_running_when_closed = true, .told_still_running = true}},
      {"{\"keep_running_when_closed\": false, \"other\": 1}",
       {.keep_running_when_closed = false, .told_still_running = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The temporary stream closes at the end of this statement, so the text is on file before it
    // is read.
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(tarnwick::read_background_settings(file), c.expected);
  }
}

// Looks at the direct children of each menu, not at submenus. The pointer leads into bar and is
// valid only while its menus stay unchanged; null means no such item.
const fw::MenuItem* find_item(const fw::MenuBar& bar, const std::string& id) {
  for (const auto& menu : bar.menus)
    for (const auto& item : menu.children)
      if (item.id == id) return &item;
  return nullptr;
}

TEST(KeepRunningMenu, IsACheckItemInFileThatTheWindowFollows) {
  shell_test::TempDir home;
  auto launch = [&](const std::function<void(ShellApp&)>& body) {
    shell_test::launch_on(home, body);
  };
  launch([&](ShellApp& app) {
    const fw::MenuItem* item = find_item(app.log->menu, "keep_running");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "Keep Running When Closed");
    EXPECT_EQ(item->checked, true);  // on by default
    EXPECT_TRUE(app.window().hide_on_close);
    // Unchecking the item must reach the open window at once, without a restart.
    app.menu("keep_running", false);
    EXPECT_FALSE(app.window().hide_on_close);
  });
  launch([&](ShellApp& app) {
    const fw::MenuItem* item = find_item(app.log->menu, "keep_running");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->checked, false) << "the choice is kept for the next launch";
    EXPECT_FALSE(app.window().hide_on_close);
    app.menu("keep_running", true);
    EXPECT_TRUE(app.window().hide_on_close);
  });
}

}  // namespace
