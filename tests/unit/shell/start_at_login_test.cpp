// File > Start at Login: the check item shows what the system has, a click asks the system,
// and once the system has answered the item shows its answer, also when that is not what
// the click asked for.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell_fixture.h"

namespace {

using shell_test::ShellApp;

const fw::MenuItem* find_item(const fw::MenuBar& bar, const std::string& id) {
  for (const auto& menu : bar.menus)
    for (const auto& item : menu.children)
      if (item.id == id) return &item;
  return nullptr;
}

// How often the menu bar has been set (built at start-up, then built again).
long menus_set(const fake::Platform::Log& log) {
  return std::count(log.events.begin(), log.events.end(), "menu");
}

TEST(StartAtLogin, TheItemShowsWhatTheSystemHasAndIsDisabledWhereThereIsNoWay) {
  struct Case {
    const char* name;
    bool has_login_item;
    bool starts_at_login;
    bool enabled;
    bool checked;
  };
  const Case cases[] = {
      {"no way to start at login", false, false, false, false},
      {"not started at login", true, false, true, false},
      {"started at login", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellApp app;
    app.log->has_login_item = c.has_login_item;
    app.log->starts_at_login = c.starts_at_login;
    app.start([&] {
      const fw::MenuItem* item = find_item(app.log->menu, "start_at_login");
      ASSERT_TRUE(item);
      EXPECT_EQ(item->label, "Start at Login");
      EXPECT_EQ(item->enabled, c.enabled);
      EXPECT_EQ(item->checked, c.checked);
    });
  }
}

TEST(StartAtLogin, AfterTheSystemsAnswerTheItemShowsWhetherTheAppStartsAtLogin) {
  struct Case {
    const char* name;
    bool before;  // what the system has when the app starts
    bool click;   // what the click turns the item to
    base::Result<bool> answer;
    bool after;  // what the system has once it answered
    // Whether the menu is built again, and then what the item shows; when it is not, the
    // item keeps showing what the click left, which is the truth.
    bool rebuilt;
  };
  const Case cases[] = {
      {"turned on", false, true, true, true, false},
      {"turned off", true, false, false, false, false},
      {"the person refused", false, true, false, false, true},
      {"the system kept it on", true, false, true, true, true},
      {"no answer while turning on", false, true, base::fail("no portal"), false, true},
      {"no answer while turning off", true, false, base::fail("no portal"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellApp app;
    app.log->has_login_item = true;
    app.log->starts_at_login = c.before;
    app.start([&] {
      const long built = menus_set(*app.log);
      app.menu("start_at_login", c.click);
      ASSERT_EQ(app.log->login_requests.size(), 1u);
      EXPECT_EQ(app.log->login_requests.front().enabled, c.click);
      EXPECT_EQ(menus_set(*app.log), built) << "nothing changes before the system answers";

      auto request = std::move(app.log->login_requests.front());
      app.log->login_requests.pop_front();
      app.log->starts_at_login = c.after;
      request.done(c.answer);
      EXPECT_EQ(menus_set(*app.log), built + (c.rebuilt ? 1 : 0));
      if (c.rebuilt) {
        const fw::MenuItem* item = find_item(app.log->menu, "start_at_login");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->checked, c.after);
        EXPECT_TRUE(item->enabled);
      }
    });
  }
}

// The menu may be built again for something else (a server's name, a badge) while the system
// is asked: the item still shows what the last click asked for until the last answer.
TEST(StartAtLogin, AMenuBuiltAgainWhileTheSystemIsAskedShowsWhatTheLastClickAskedFor) {
  ShellApp app;
  app.log->has_login_item = true;
  app.log->starts_at_login = false;
  app.start([&] {
    const auto shown = [&] {
      const fw::MenuItem* item = find_item(app.log->menu, "start_at_login");
      return item && item->checked.value_or(false);
    };
    // Choosing a server that is not there only builds the menu again.
    const auto build_again = [&] {
      const long built = menus_set(*app.log);
      app.menu("switch-none", true);
      EXPECT_EQ(menus_set(*app.log), built + 1);
    };
    app.menu("start_at_login", true);
    build_again();
    EXPECT_TRUE(shown()) << "the item went back before the system answered";
    app.menu("start_at_login", false);
    build_again();
    EXPECT_FALSE(shown());

    ASSERT_EQ(app.log->login_requests.size(), 2u);
    // The first answer: the second request still waits, and the item shows it.
    app.log->starts_at_login = true;
    app.log->login_requests.front().done(true);
    app.log->login_requests.pop_front();
    build_again();
    EXPECT_FALSE(shown());
    // The last: the system has it off, as asked.
    app.log->starts_at_login = false;
    app.log->login_requests.front().done(false);
    app.log->login_requests.pop_front();
    build_again();
    EXPECT_FALSE(shown());
  });
}

}  // namespace
