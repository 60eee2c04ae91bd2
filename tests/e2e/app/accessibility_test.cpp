// The app as a screen reader meets it: the accessibility tree (AT-SPI) names the Connect page's
// field and buttons, the header bar's buttons and the primary menu's items, and the header bar
// and the menu act when a screen reader asks them to.
//
// The tree is read by a probe in a process of its own (atspi_probe): the test's body runs
// inside the app's main loop, which is what answers the probe's questions, so the loop keeps
// running while the probe works.
#include <gio/gio.h>

#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "gtk_refs.h"
#include "primary_menu.h"

namespace e2e {
namespace {

// One object of the tree, as the probe prints it.
struct Accessible {
  int depth = 0;
  std::string role, name, states, actions;
  bool in_desktop = false;  // reached from the desktop, not only in a tree that hangs free
};

struct ProbeRun {
  bool finished = false;
  int status = -1;
  std::string out, err;
};

// Runs the probe with `args`, the main loop turning meanwhile.
ProbeRun run_probe(const std::vector<const char*>& args) {
  std::vector<const char*> argv{TARNWICK_ATSPI_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  ProbeRun run;
  GError* error = nullptr;
  auto probe = fw::gio::adopt_gref(g_subprocess_newv(
      argv.data(),
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error));
  if (!probe) {
    run.err = error->message;
    g_error_free(error);
    return run;
  }
  g_subprocess_communicate_utf8_async(
      probe.get(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& run = *static_cast<ProbeRun*>(data);
        char *out = nullptr, *err = nullptr;
        if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, &err, nullptr))
          run.status = g_subprocess_get_exit_status(G_SUBPROCESS(source));
        run.out = out ? out : "";
        run.err = err ? err : "";
        g_free(out);
        g_free(err);
        run.finished = true;
      },
      &run);
  // The probe's calls time out on their own; this is a bound on a probe that hangs anyway.
  if (!run_until([&] { return run.finished; }, std::chrono::seconds(60))) {
    g_subprocess_force_exit(probe.get());
    run_until([&] { return run.finished; }, std::chrono::seconds(5));
  }
  return run;
}

std::vector<Accessible> parse_tree(const std::string& out) {
  std::vector<Accessible> tree;
  std::istringstream lines(out);
  bool desktop = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind('#', 0) == 0) {
      desktop = line == "#desktop";
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '\t');) fields.push_back(part);
    fields.resize(5);
    tree.push_back(
        {std::atoi(fields[0].c_str()), fields[1], fields[2], fields[3], fields[4], desktop});
  }
  return tree;
}

const Accessible* find(const std::vector<Accessible>& tree, const std::string& role,
                       const std::string& name) {
  for (const Accessible& object : tree)
    if (object.role == role && object.name == name) return &object;
  return nullptr;
}

bool can(const Accessible& object, const std::string& action) {
  std::istringstream names(object.actions);
  for (std::string name; std::getline(names, name, ',');)
    if (name == action) return true;
  return false;
}

struct Named {
  std::string role, name;
};

class AccessibilityTest : public AppTest {
 protected:
  void SetUp() override {
    std::error_code ignored;
    std::filesystem::remove_all(settings_dir(), ignored);
  }

  // Reads the tree until every one of `wanted` is in it (the web process builds the page's
  // tree in a moment of its own, a popover's when it opens) or the time is up; the last
  // reading either way.
  std::vector<Accessible> wait_for_tree(const std::vector<Named>& wanted) {
    std::vector<Accessible> tree;
    run_until(
        [&] {
          const ProbeRun run = run_probe({"tree"});
          last_probe_ = run.out + run.err;
          tree = parse_tree(run.out);
          for (const Named& object : wanted)
            if (!find(tree, object.role, object.name)) return false;
          return true;
        },
        kWait);
    return tree;
  }

  // Does the action of the object a screen reader finds by its role and name.
  ::testing::AssertionResult act(const std::string& role, const std::string& name,
                                 const std::string& action) {
    const ProbeRun run = run_probe({"act", role.c_str(), name.c_str(), action.c_str()});
    if (run.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the " << role << " \"" << name << "\" did not " << action << ": " << run.err;
  }

  // What the probe printed last, for a failure's message.
  std::string last_probe_;
};

TEST_F(AccessibilityTest, TheConnectPageNamesItsFieldAndButtons) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    // The presets' labels are the build's choice; the page says which they are.
    const std::string presets =
        js("[...document.querySelectorAll('.chip')].map(c => c.textContent).join('\\n')")
            .to_string();
    std::vector<Named> wanted{{"entry", "Server address"}, {"push button", "Connect"}};
    std::istringstream labels(presets);
    for (std::string label; std::getline(labels, label);) wanted.push_back({"push button", label});
    ASSERT_EQ(wanted.size(), 5u) << presets;

    const std::vector<Accessible> tree = wait_for_tree(wanted);
    for (const Named& object : wanted) {
      SCOPED_TRACE(object.role + " " + object.name);
      const Accessible* found = find(tree, object.role, object.name);
      ASSERT_NE(found, nullptr) << last_probe_;
      EXPECT_NE(found->states.find("showing"), std::string::npos) << found->states;
      // What a screen reader offers to do with it.
      EXPECT_TRUE(can(*found, object.role == "entry" ? "activate" : "press")) << found->actions;
      // GTK embeds a web process's tree under its view from 4.14 on; before that the page's
      // tree is served, but hangs under nothing.
      if (gtk_get_minor_version() >= 14) {
        EXPECT_TRUE(found->in_desktop);
      }
    }
    // A button the page keeps hidden until it is wanted is not read out.
    EXPECT_EQ(find(tree, "push button", "Open it anyway"), nullptr);
  });
}

TEST_F(AccessibilityTest, TheHeaderBarAndTheMenuAreNamedAndActWhenAsked) {
  server.page("/api/health", "ok");
  server.page("/tasks", "<h1>Tasks</h1>", "Tasks");
  server.page("/other", "<h1>Other</h1>", "Other");
  write_server_file("{\"server\":\"" + server.url("/") + "\"}");
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks"))) << uri();
    ASSERT_TRUE(js("location.assign('/other'); true").ok());
    ASSERT_TRUE(wait_for_uri(server.url("/other")));

    // Icon-only buttons: a screen reader reads out their names, and can click them.
    const std::vector<Named> buttons{
        {"push button", "Back"}, {"push button", "Forward"}, {"push button", "Main Menu"}};
    const std::vector<Accessible> tree = wait_for_tree(buttons);
    for (const Named& button : buttons) {
      SCOPED_TRACE(button.name);
      bool clickable = false;
      for (const Accessible& object : tree)
        if (object.role == button.role && object.name == button.name && object.in_desktop &&
            can(object, "click"))
          clickable = true;
      EXPECT_TRUE(clickable) << last_probe_;
    }

    ASSERT_TRUE(act("push button", "Back", "click"));
    EXPECT_TRUE(wait_for_uri(server.url("/tasks"))) << uri();
    // The server's entry follows the page's title; the menu is read once it has.
    const std::string entry =
        "Tasks \u2014 " + server.origin().substr(std::string("http://").size());
    EXPECT_TRUE(run_until([&] { return find_menu_entry(window_widget(), entry).has_value(); }));

    // The menu opens from its button and reads out every item it has, as labelled.
    std::vector<Named> items;
    for (const MenuSection& section : primary_menu(window_widget()))
      for (const MenuEntry& entry : section) items.push_back({"menu item", entry.label});
    for (const char* label : {"My Day", "Reload", "Change server…"})
      ASSERT_TRUE(find_menu_entry(window_widget(), label)) << label;
    ASSERT_TRUE(act("push button", "Main Menu", "click"));
    const std::vector<Accessible> menu = wait_for_tree(items);
    for (const Named& item : items) {
      SCOPED_TRACE(item.name);
      const Accessible* found = find(menu, item.role, item.name);
      ASSERT_NE(found, nullptr) << last_probe_;
      EXPECT_TRUE(found->in_desktop);
      EXPECT_TRUE(can(*found, "click")) << found->actions;
    }

    // Reload, chosen through the tree, loads the page again: a new document, asked again.
    ASSERT_TRUE(js("window.__before = 'reload'; true").ok());
    auto tasks_requests = [&] {
      int count = 0;
      for (const std::string& line : server.requests())
        if (line.ends_with("/tasks")) ++count;
      return count;
    };
    const int before = tasks_requests();
    ASSERT_TRUE(act("menu item", "Reload", "click"));
    EXPECT_TRUE(run_until([&] { return tasks_requests() == before + 1; })) << tasks_requests();
    EXPECT_TRUE(wait_for_js("window.__before === undefined && document.readyState === 'complete'"));
    EXPECT_EQ(uri(), server.url("/tasks"));
  });
}

}  // namespace
}  // namespace e2e
