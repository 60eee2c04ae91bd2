// Which navigations stay in the window, and which go to the default application.
#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using tarnwick::NavigationVerdict;
constexpr auto kAllow = NavigationVerdict::kAllow;
constexpr auto kRefuse = NavigationVerdict::kRefuse;
constexpr auto kOutside = NavigationVerdict::kRefuseAndHandOff;

struct Case {
  const char* server;  // nullptr: none saved
  const char* to;
  NavigationVerdict verdict;
};

TEST(NavigationPolicy, KeepsTheWindowOnTheServerAndItsOwnPages) {
  const Case cases[] = {
      // The embedded pages and harmless schemes, with or without a server.
      {nullptr, "tarnwick://localhost/index.html?change=1", kAllow},
      // A host name that looks like the embedded pages' is an ordinary address of this
      // machine: whatever listens there must not get the window.
      {nullptr, "http://tarnwick.localhost/index.html", kOutside},
      {"http://127.0.0.1:9876/", "https://tarnwick.localhost/tasks", kOutside},
      {nullptr, "ws://tarnwick.localhost/", kRefuse},
      // The error page stands in for failed pages only; by its own address it goes nowhere.
      {nullptr, "tarnwick://localhost/error.html", kRefuse},
      {"http://localhost:9876/", "tarnwick://localhost/error.html?server=https://evil.example/#x",
       kRefuse},
      {nullptr, "http://tarnwick.localhost:8080/", kOutside},
      {nullptr, "about:blank", kAllow},
      {nullptr, "data:text/html,<p>hi", kAllow},
      {nullptr, "blob:https://tasks.example.org/0b3c", kAllow},
      // No server yet: every web address goes to the browser, but the challenge host.
      {nullptr, "https://tasks.example.org/", kOutside},
      {nullptr, "http://localhost:9876/tasks", kOutside},
      {nullptr, "https://challenges.cloudflare.com/cdn-cgi/x", kAllow},
      {nullptr, "http://challenges.cloudflare.com/", kOutside},
      // An https server without a port.
      {"https://tasks.example.org/", "https://tasks.example.org:443/tasks", kAllow},
      {"https://tasks.example.org/", "https://tasks.example.org/api/x?y#z", kAllow},
      {"https://tasks.example.org/", "http://tasks.example.org/tasks", kOutside},
      {"https://tasks.example.org/", "https://sub.tasks.example.org/", kOutside},
      {"https://tasks.example.org/", "https://tasks.example.org:8443/", kOutside},
      // An explicit non-default port.
      {"http://127.0.0.1:9876/", "http://127.0.0.1:9876/tasks", kAllow},
      {"http://127.0.0.1:9876/", "http://127.0.0.1/tasks", kOutside},
      {"http://127.0.0.1:9876/", "http://127.0.0.2:9876/tasks", kOutside},
      {"http://127.0.0.1:9876/", "http://localhost:9876/tasks", kOutside},
      // A saved path plays no part.
      {"http://h:1/sub/", "http://h:1/other/page", kAllow},
      // Mail goes to the mail client; other schemes nowhere.
      {"http://h:1/", "mailto:someone@example.org", kOutside},
      {"http://h:1/", "file:///etc/passwd", kRefuse},
      {"http://h:1/", "tel:+123", kRefuse},
      {"http://h:1/", "ftp://h:1/", kRefuse},
      {"http://h:1/", "javascript:alert(1)", kRefuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server ? c.server : "(none)") + " → " + c.to);
    tarnwick::OptionalUrl server;
    if (c.server) server = url::parse(c.server).value();
    auto to = url::parse(c.to);
    ASSERT_TRUE(to);
    EXPECT_EQ(tarnwick::policy_verdict(*to, server), c.verdict);
  }
}

TEST(NavigationPolicy, RefusedWebAndMailAddressesReachTheOpener) {
  shell_test::ShellApp app;
  app.start(R"({"server":"http://127.0.0.1:9876/"})", [&] {
    EXPECT_TRUE(app.window().try_navigate("http://127.0.0.1:9876/tasks"));
    EXPECT_FALSE(app.window().try_navigate("HTTPS://Example.org"));
    EXPECT_FALSE(app.window().try_navigate("mailto:a@example.org"));
    EXPECT_FALSE(app.window().try_navigate("file:///etc/passwd"));
    EXPECT_EQ(app.log->opened,
              (std::vector<std::string>{"https://example.org/", "mailto:a@example.org"}));
    EXPECT_EQ(app.window().current_url().value(), "http://127.0.0.1:9876/tasks");
  });
}

TEST(NavigationPolicy, WhatGoesOutsideDependsOnWhereAndWhoStartedIt) {
  struct Case {
    const char* to;
    fw::NavigationFacts facts;
    bool hands_off;
  };
  const Case cases[] = {
      // The top-level page: as always, with or without a click, also by a redirect.
      {"https://other.example/", {.main_frame = true}, true},
      {"https://other.example/", {.main_frame = true, .redirect = true}, true},
      {"mailto:a@example.org", {.main_frame = true, .user_gesture = true}, true},
      // A frame of another site opens nothing by itself, only when clicked.
      {"https://video.example/embed/1", {.main_frame = false}, false},
      {"https://video.example/embed/1", {.main_frame = false, .redirect = true}, false},
      {"https://video.example/watch/1", {.main_frame = false, .user_gesture = true}, true},
      // A request for a new window counts as the top-level page's.
      {"https://other.example/", {.main_frame = true, .new_window = true}, true},
      // Downloads go out over the web only.
      {"https://tasks.example.org/export.csv", {.download = true}, true},
      {"http://tasks.example.org/export.csv", {.main_frame = false, .download = true}, true},
      {"mailto:a@example.org", {.download = true}, false},
      {"ftp://files.example.org/x", {.download = true}, false},
      // Nothing but web and mail addresses ever goes out.
      {"file:///etc/passwd", {.main_frame = true, .user_gesture = true}, false},
      {"tel:+123", {.main_frame = true, .user_gesture = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(tarnwick::hands_off(url::parse(c.to).value(), c.facts), c.hands_off);
  }
}

TEST(NavigationPolicy, UnaskedHandOffsAreHeldBackAndFramesOpenNothingByThemselves) {
  shell_test::ShellApp app;
  app.start(R"({"server":"http://127.0.0.1:9876/"})", [&] {
    const fw::NavigationFacts script{.main_frame = true}, frame{.main_frame = false},
        click{.main_frame = true, .user_gesture = true};
    EXPECT_FALSE(app.window().try_navigate("https://video.example/embed", frame));
    EXPECT_FALSE(app.window().try_navigate("https://sso.example/login", script));
    EXPECT_FALSE(app.window().try_navigate("https://spam.example/1", script));  // too soon
    EXPECT_FALSE(app.window().try_navigate("https://clicked.example/", click));
    EXPECT_EQ(app.log->opened,
              (std::vector<std::string>{"https://sso.example/login", "https://clicked.example/"}));
    EXPECT_EQ(app.window().current_url().value(), "http://127.0.0.1:9876/tasks");
  });
}

TEST(NavigationPolicy, OpenerFailureStillRefuses) {
  shell_test::ShellApp app;
  app.start([&] {
    app.log->opener_error = "no browser";
    EXPECT_FALSE(app.window().try_navigate("https://example.org/"));
    EXPECT_EQ(app.window().current_url().value(), "tarnwick://localhost/index.html");
  });
}

}  // namespace
