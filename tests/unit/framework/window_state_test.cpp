// The window-state file: what is kept, and what a damaged file gives.
#include <gtest/gtest.h>

#include "framework/plugins.h"

namespace {

using fw::WindowStatePlugin;

// Checks the window-state text through serialize and parse alone: a full round trip first, then
// one text for each kind of damage with the number of windows that must survive it.
TEST(WindowStateFile, KeepsAllSixAspectsPerWindow) {
  fw::WindowGeometry main{1000, 700, 12, 34, true, false, false, true};
  fw::WindowGeometry other{400, 500, std::nullopt, std::nullopt, false, true, true, false};
  std::map<std::string, fw::WindowGeometry> windows{{"main", main}, {"other", other}};
  EXPECT_EQ(WindowStatePlugin::parse(WindowStatePlugin::serialize(windows)), windows);
}

TEST(WindowStateFile, DamagedOrOddEntriesAreSkipped) {
  struct Case {
    const char* text;
    size_t windows;
  };
  const Case cases[] = {
      {"", 0},
      {"{\"main\": {\"width\": 12", 0},
      {"[1,2]", 0},
      {R"({"main": 5})", 0},
      {R"({"main": {"width": 800}})", 0},
      {R"({"main": {"width": -5, "height": 600}})", 0},
      {R"({"main": {"width": "800", "height": 600}})", 0},
      {R"({"main": {"width": 800, "height": 600}, "bad": []})", 1},
  };
  // Width and height must both be there as numbers, and -5 is refused. A bad entry costs only
  // itself: the last row keeps "main" and drops "bad".
  for (const auto& c : cases)
    EXPECT_EQ(WindowStatePlugin::parse(c.text).size(), c.windows) << c.text;
  auto defaults = WindowStatePlugin::parse(R"({"main": {"width": 800, "height": 600, "x": 5}})");
  // Must stop the test on failure, since operator[] below would quietly insert a geometry for a
  // missing "main".
  ASSERT_EQ(defaults.count("main"), 1u);
  EXPECT_TRUE(defaults["main"].visible);
  EXPECT_TRUE(defaults["main"].decorated);
  EXPECT_FALSE(defaults["main"].x) << "a position needs both coordinates";
}

}  // namespace
