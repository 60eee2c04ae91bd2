// Calling the shell from pages: names, arguments, permissions and what each command does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/hand_off.h"

#include "push/app.h"
#include "push/open_path.h"
#include "shell_fixture.h"

namespace {

using shell_test::kLocal;
using shell_test::ShellApp;

// Both are origins, without a trailing slash, because they stand for the calling page. The saved
// address below has the slash, so the two have to be matched as origins and not as plain text.
constexpr const char* kServer = "http://127.0.0.1:9876";
constexpr const char* kOtherSite = "https://elsewhere.example:8443";
// The server whose pages call; only its own origin is the server.
constexpr const char* kSavedServer = R"({"server":"http://127.0.0.1:9876/"})";

// A call that must fail. The error text has to contain both entries of error_mentions, in either
// order.
struct BadCall {
  const char* name;
  const char* command;
  fw::Json args;
  const char* error_mentions[2];
};

TEST(Commands, BadCallsAreRejectedWithTextsNamingWhatIsWrong) {
  ShellApp app;
  app.start([&] {
    // The rows fail at different stages: the first two names match no command, since case counts,
    // and the others name a real command with unusable arguments. An array in place of the object
    // is reported like a missing url.
    const BadCall cases[] = {
        {"unknown name",
         "delete_everything",
         fw::Json::object(),
         {"delete_everything", "not found"}},
        {"wrong case", "Get_Server", fw::Json::object(), {"Get_Server", "not found"}},
        {"missing argument", "notify", {{"title", "Hi"}}, {"body", "notify"}},
        {"number instead of string", "open_external", {{"url", 5}}, {"url", "open_external"}},
        {"null instead of string", "set_server", {{"url", nullptr}}, {"url", "set_server"}},
        {"arguments not an object", "set_server", fw::Json::array({"x"}), {"url", "set_server"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto answer = app.call(kLocal, c.command, c.args);
      EXPECT_FALSE(answer.ok);
      // The search below reads the payload as a string, so another type has to stop here. ASSERT
      // leaves only the lambda, and start still returns in its usual way.
      ASSERT_TRUE(answer.payload.is_string());
      for (const char* word : c.error_mentions)
        EXPECT_NE(answer.payload.get<std::string>().find(word), std::string::npos)
            << answer.payload;
    }
    // Nothing ran: no notification, nothing opened, nothing saved.
    EXPECT_TRUE(app.log->notifications.empty());
    EXPECT_TRUE(app.log->opened.empty());
    EXPECT_EQ(app.saved_server(), nullptr);
  });
}

TEST(Commands, ExtraKeysAreIgnored) {
  ShellApp app;
  app.start([&] {
    // The extra key holds a number among strings, so it must not be checked for type either.
    auto answer = app.call(kLocal, "notify", {{"title", "T"}, {"body", "B"}, {"icon", 3}});
    EXPECT_TRUE(answer.ok) << answer.payload;
    EXPECT_EQ(app.log->notifications,
              (std::vector<std::pair<std::string, std::string>>{{"T", "B"}}));
  });
}

TEST(Commands, ServerPagesMayNotReadOrChangeTheServer) {
  ShellApp app;
  app.start(R"({"server":"http://127.0.0.1:9876/"})", [&] {
    // Even the saved server's own pages are refused these two commands. "null" is the origin
    // browsers report for a page with an opaque origin, such as a sandboxed frame.
    for (const char* origin : {kServer, kOtherSite, "null", "http://127.0.0.2:9876"}) {
      SCOPED_TRACE(origin);
      for (const char* command : {"get_server", "set_server"}) {
        auto answer = app.call(origin, command, {{"url", "http://attacker.example"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.payload.get<std::string>().find(command), std::string::npos);
      }
    }
    // The file keeps its trailing slash while the address read from the app has none. Comparing
    // the raw text therefore also catches a rewrite of the file with an equivalent address.
    EXPECT_EQ(shell_test::read_file(app.server_file()), R"({"server":"http://127.0.0.1:9876/"})");
    EXPECT_EQ(app.saved_server(), "http://127.0.0.1:9876");
  });
}

TEST(Commands, ServerPagesReachTheirFourCommands) {
  ShellApp app;
  app.start(R"({"server":"http://127.0.0.1:9876/"})", [&] {
    // An empty body is a valid argument; only a missing one is rejected.
    EXPECT_TRUE(app.call(kServer, "notify", {{"title", "t"}, {"body", ""}}).ok);
    EXPECT_TRUE(
        app.call(kServer, "open_external", {{"url", "https://example.org"}}, /*user_gesture=*/true)
            .ok);
    // No path has been stored in this test, and asking for one still succeeds.
    EXPECT_TRUE(app.call(kServer, "take_open_path").ok);
    // Reaches its body: on Linux push is unavailable, and says so.
    auto push = app.call(kServer, "request_push");
    EXPECT_FALSE(push.ok);
    EXPECT_NE(push.payload.get<std::string>().find("Linux"), std::string::npos) << push.payload;
  });
}

// Pages of other sites that the window shows on the way (a sign-in detour) are not the server,
// nor is the server's origin once another server is saved.
TEST(Commands, OnlyTheSavedServersOriginIsTheServer) {
  ShellApp app;
  app.start(R"({"server":"http://127.0.0.1:9876/"})", [&] {
    // Every call carries the arguments of all four commands and a user gesture, so that the origin
    // is the only thing left to refuse. The text is checked as well because request_push fails on
    // Linux even for the right origin, and a failure alone would prove nothing.
    auto refused = [&](const char* origin) {
      SCOPED_TRACE(origin);
      for (const char* command : {"notify", "open_external", "take_open_path", "request_push"}) {
        auto answer = app.call(
            origin, command, {{"title", "t"}, {"body", ""}, {"url", "https://example.org"}}, true);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_NE(answer.payload.get<std::string>().find("not allowed"), std::string::npos)
            << answer.payload;
      }
    };
    for (const char* origin : {kOtherSite, "http://127.0.0.2:9876", "https://127.0.0.1:9876",
                               "http://127.0.0.1:9877", "null", ""})
      refused(origin);
    // The change counts from the next call on, without a restart: the new origin is let in and the
    // old one is turned away.
    ASSERT_TRUE(app.call(kLocal, "set_server", {{"url", "https://tasks.example.org"}}).ok);
    EXPECT_TRUE(app.call("https://tasks.example.org", "take_open_path").ok);
    refused(kServer);
  });
  // Before any server is saved no web page is the server.
  ShellApp fresh;
  fresh.start([&] {
    auto answer = fresh.call(kServer, "take_open_path");
    EXPECT_FALSE(answer.ok);
  });
}

TEST(Commands, FrameworkCommandsAreForTheLocalPageOnly) {
  ShellApp app;
  app.start([&] {
    for (const char* command :
         {"plugin:app|version", "plugin:window|url", "plugin:notification|notify",
          "plugin:opener|open_url", "plugin:window-state|save_window_state"}) {
      SCOPED_TRACE(command);
      EXPECT_FALSE(app.call(kServer, command, {{"url", "https://x.example"}}).ok);
    }
    // The same name succeeds from the local page, so its refusal above was due to the caller and
    // not to an unknown command.
    auto version = app.call(kLocal, "plugin:app|version");
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.payload, "0.1.0");
  });
}

// Another window of the running app, opened through the process's application handle (it
// reaches the first app started here).
base::Result<std::shared_ptr<fw::Window>> open_window_labelled(const std::string& label) {
  // With no app running the handle is empty, and the caller gets a failure instead of a null
  // dereference.
  auto handle = push::app_handle();
  if (!handle) return base::fail("no running app");
  fw::WindowSpec spec;
  spec.label = label;
  spec.asset = "index.html";
  // Navigation is allowed everywhere, so a refusal seen in such a window comes from the command
  // permissions.
  spec.allow_navigation = [](const url::Url&, const fw::NavigationFacts&) {
    return fw::NavigationVerdict::kAllow;
  };
  return handle->create_window(std::move(spec));
}

TEST(Commands, OtherWindowsAreRefused) {
  ShellApp app;
  app.start([&] {
    // A second window, which the permission table does not name.
    auto created = open_window_labelled("other");
    ASSERT_TRUE(created) << created.error();
    // The call method used below belongs to the fake window, so the general window type has to be
    // cast back. The check for null stops the test if another kind of window was created.
    auto* other = dynamic_cast<fake::Window*>(created->get());
    ASSERT_NE(other, nullptr);
    // Both commands succeed for the local page in the main window, so here the window's label
    // makes the difference.
    for (const char* command : {"get_server", "notify"}) {
      auto answer = other->call(kLocal, command, {{"title", "t"}, {"body", "b"}});
      // The refusal is expected to be there as soon as call returns, without draining the main
      // loop. An empty optional must not be dereferenced, hence ASSERT.
      ASSERT_TRUE(answer->has_value());
      EXPECT_FALSE((*answer)->ok) << command;
    }
  });
}

// Window labels travel as JSON text: in the window-state file and in the page's window|label
// answer. The store threw on a label that is not UTF-8 as the window closed, which ended the
// app; such a window is refused instead.
TEST(Commands, AWindowLabelThatIsNotTextIsRefused) {
  ShellApp app;
  app.start([&] {
    // The byte d1 opens a two-byte UTF-8 sequence, but 0d is not a continuation byte, which would
    // lie between 80 and bf. The label is therefore not valid UTF-8.
    auto created = open_window_labelled("\xd1\x0d");
    EXPECT_FALSE(created);
    EXPECT_EQ(app.log->windows.size(), 1u);
  });
  // Quitting saved the main window as before.
  auto doc = fw::Json::parse(shell_test::read_file(app.settings() / ".window-state.json"));
  EXPECT_TRUE(doc.contains("main"));
}

TEST(Commands, NotifyPassesTheServiceErrorThrough) {
  ShellApp app;
  app.start(kSavedServer, [&] {
    app.log->notifier_error = "GDBus.Error: no notification daemon";
    auto answer = app.call(kServer, "notify", {{"title", "T"}, {"body", "B"}});
    EXPECT_FALSE(answer.ok);
    // The service's text arrives unchanged, with nothing put before or after it.
    EXPECT_EQ(answer.payload, "GDBus.Error: no notification daemon");
  });
}

TEST(Commands, NotifyFloodShowsTheBudgetAndRejectsTheRestWithAClearText) {
  ShellApp app;
  app.start(kSavedServer, [&] {
    std::vector<std::shared_ptr<std::optional<fake::Answer>>> answers;
    // The calls are made back to back without waiting for answers. Each returns a shared slot that
    // is filled later, and its index ties the answer to the title "n" plus that number.
    for (int i = 0; i < 50; ++i) {
      std::string title = "n";
      title += std::to_string(i);
      answers.push_back(app.window().call(kServer, "notify", {{"title", title}, {"body", ""}}));
    }
    // All fifty slots have to be filled before value() is called on them below, as it throws on an
    // empty one.
    ASSERT_TRUE(fake::drain_main_until(*app.log, [&] {
      return std::all_of(answers.begin(), answers.end(),
                         [](const auto& a) { return a->has_value(); });
    }));
    for (int i = 0; i < 50; ++i) {
      SCOPED_TRACE(i);
      const fake::Answer& answer = answers[i]->value();
      // A new app starts with its full budget of five, so n0 to n4 pass and n5 to n49 are refused.
      // This relies on the loop finishing before the budget grows again.
      if (i < 5) {
        EXPECT_TRUE(answer.ok) << answer.payload;
        EXPECT_EQ(answer.payload, nullptr);
      } else {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(
            answer.payload,
            "tarnwick shows only a few notifications every few seconds; this one was not shown.");
      }
    }
    // Only the first five reached the service.
    ASSERT_EQ(app.log->notifications.size(), 5u);
    EXPECT_EQ(app.log->notifications.back().first, "n4");
  });
}

TEST(Commands, NotifyDoesNotWaitForTheServiceAndSettlesWithItsAnswer) {
  ShellApp app;
  app.start(kSavedServer, [&] {
    // From here on the fake service keeps each completion in unanswered_notifications instead of
    // calling it, and the test decides when and in which order they are answered.
    app.log->notifier_holds = true;
    auto first = app.window().call(kServer, "notify", {{"title", "slow"}, {"body", "1"}});
    auto second = app.window().call(kServer, "notify", {{"title", "slow"}, {"body", "2"}});
    // The service has the notifications and has not answered; other calls go on meanwhile.
    push::store_open_path("/lists/3");
    EXPECT_EQ(app.call(kServer, "take_open_path").payload, "/lists/3");
    EXPECT_EQ(app.log->notifications.size(), 2u);
    EXPECT_FALSE(first->has_value());
    EXPECT_FALSE(second->has_value());
    // Guards the indexes below. The answers are given in reverse order, 1 before 0, so matching
    // them to calls by order of arrival would hand the first call the error meant for the second.
    ASSERT_EQ(app.log->unanswered_notifications.size(), 2u);
    // The page learns what the service said, for each call.
    app.log->unanswered_notifications[1](base::fail("GDBus.Error: timed out"));
    app.log->unanswered_notifications[0](base::Status{});
    ASSERT_TRUE(fake::drain_main_until(*app.log,
                                       [&] { return first->has_value() && second->has_value(); }));
    EXPECT_TRUE((*first)->ok);
    EXPECT_EQ((*first)->payload, nullptr);
    EXPECT_FALSE((*second)->ok);
    EXPECT_EQ((*second)->payload, "GDBus.Error: timed out");
  });
}

struct External {
  const char* given;
  const char* opened;  // nullptr: rejected with `error`
  const char* error;
};

TEST(Commands, OpenExternalOpensOnlyNormalizedWebAndMailAddresses) {
  // Accepted addresses are opened in normalized form: scheme and host in lower case, a slash for
  // an empty path, the default port 80 dropped, a space as %20. The relative path already fails to
  // parse as a URL, so it gets the parser's text and not the sentence about web and email links.
  const External cases[] = {
      {"HTTPS://Example.ORG", "https://example.org/", nullptr},
      {"http://example.org:80/a b", "http://example.org/a%20b", nullptr},
      {"mailto:someone@example.org", "mailto:someone@example.org", nullptr},
      {"ftp://files.example.org", nullptr, "Only web and email links open outside the app."},
      {"tel:+123", nullptr, "Only web and email links open outside the app."},
      {"javascript:alert(1)", nullptr, "Only web and email links open outside the app."},
      {"/relative/path", nullptr, "relative URL without a base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // Each row needs an app of its own. These calls come without a click, and an app opens such
    // links only now and then, so in a shared app the second row would be held back for the wrong
    // reason.
    ShellApp app;
    app.start(kSavedServer, [&] {
      auto answer = app.call(kServer, "open_external", {{"url", c.given}});
      if (c.opened) {
        EXPECT_TRUE(answer.ok) << answer.payload;
        EXPECT_EQ(app.log->opened, std::vector<std::string>{c.opened});
      } else {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.payload, c.error);
        EXPECT_TRUE(app.log->opened.empty());
      }
    });
  }
}

TEST(Commands, OpenExternalPassesTheOpenerErrorThrough) {
  ShellApp app;
  app.start(kSavedServer, [&] {
    app.log->opener_error = "No application is registered as handling this file";
    auto answer = app.call(kServer, "open_external", {{"url", "https://example.org"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "No application is registered as handling this file");
  });
}

TEST(Commands, OpenExternalWithoutAClickOpensOnlyNowAndThen) {
  ShellApp app;
  app.start(kSavedServer, [&] {
    // Without the last argument the call counts as made without a click, and this first one uses
    // up the allowance.
    EXPECT_TRUE(app.call(kServer, "open_external", {{"url", "https://one.example/"}}).ok);
    // A page that opens link after link by itself is held back, and told why.
    auto second = app.call(kServer, "open_external", {{"url", "https://two.example/"}});
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.payload, fw::kTooManyHandOffs);
    // What the user clicked always opens; mail leaves without its attachments.
    EXPECT_TRUE(app.call(kServer, "open_external", {{"url", "https://three.example/"}}, true).ok);
    // Only the attach field is taken out of the query: "?attach=/etc/passwd&subject=x" leaves as
    // "?subject=x", and the address itself is untouched.
    EXPECT_TRUE(app.call(kServer, "open_external",
                         {{"url", "mailto:a@example.org?attach=/etc/passwd&subject=x"}}, true)
                    .ok);
    // The list also shows that two.example was really held back and not merely reported so.
    EXPECT_EQ(app.log->opened,
              (std::vector<std::string>{"https://one.example/", "https://three.example/",
                                        "mailto:a@example.org?subject=x"}));
  });
}

TEST(Commands, TakeOpenPathHandsThePathOutOnce) {
  ShellApp app;
  app.start(kSavedServer, [&] {
    // The path is stored through a free function, not through the app, and it keeps its query.
    // Taking it empties the store, so the second call answers null and nothing is left over for a
    // later test.
    push::store_open_path("/lists/7?x=1");
    EXPECT_EQ(app.call(kServer, "take_open_path").payload, "/lists/7?x=1");
    EXPECT_EQ(app.call(kServer, "take_open_path").payload, nullptr);
  });
}

TEST(Commands, AThousandCallsInFlightAllSettleWithTheirOwnAnswers) {
  ShellApp app;
  // The saved host is localhost while kServer is 127.0.0.1. These are different origins although
  // they reach the same machine, so the even calls fail; the odd ones, from the local page, read
  // the saved address.
  app.start(R"({"server":"http://localhost:9876/"})", [&] {
    std::vector<std::shared_ptr<std::optional<fake::Answer>>> answers;
    for (int i = 0; i < 1000; ++i)
      answers.push_back(i % 2 ? app.window().call(kLocal, "get_server")
                              : app.window().call(kServer, "request_push"));
    // No answer is looked at until all thousand calls have been made, so they are in flight
    // together. The condition is tried again as the main loop drains.
    ASSERT_TRUE(fake::drain_main_until(*app.log, [&] {
      for (auto& a : answers)
        if (!a->has_value()) return false;
      return true;
    }));
    for (int i = 0; i < 1000; ++i) {
      const fake::Answer& a = answers[i]->value();
      // Successes and failures alternate, so an answer that slipped to a neighbouring call would
      // show up here as the wrong kind.
      if (i % 2) {
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.payload, "http://localhost:9876");
      } else {
        EXPECT_FALSE(a.ok);
      }
    }
  });
}

}  // namespace
