// Saving and reading the server address: what users type, what lands on disk, what the
// window does next.
#include "shell/server_store.h"
#include "shell/server_address.h"
#include "shell/server_commands.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell_test::kLocal;
using shell_test::ShellApp;

struct Typed {
  const char* typed;
  const char* saved;  // nullptr: rejected with `error`
  const char* error;
};

// What the user typed or the Connect page sent (with the scheme it adds), and what is saved.
const Typed kTyped[] = {
    {"localhost:9876", "http://localhost:9876/", nullptr},
    {"  localhost:9876\t\n", "http://localhost:9876/", nullptr},
    {"\u00a0\u3000localhost:9876\u2003", "http://localhost:9876/", nullptr},
    {"192.168.1.20:9876/some/page?x=1#top", "http://192.168.1.20:9876/", nullptr},
    {"10.0.0.5", "http://10.0.0.5/", nullptr},
    {"127.0.0.1:8080", "http://127.0.0.1:8080/", nullptr},
    {"Localhost:9876", "https://localhost:9876/", nullptr},
    {"HTTP://MyServer:9876", "http://myserver:9876/", nullptr},
    {"https://host:443", "https://host/", nullptr},
    {"http://host:80/x", "http://host/", nullptr},
    {"tasks.example.org", "https://tasks.example.org/", nullptr},
    {"https://me:secret@host:8443/a/b?c#d", "https://me:secret@host:8443/", nullptr},
    {"http://[::1]:9876/", "http://[::1]:9876/", nullptr},
    // What the Connect page sends for "myserver/go?to=http://x": its scheme passes unchanged.
    {"https://myserver/go?to=http://x", "https://myserver/", nullptr},
    {"", nullptr, "Type the address of your tarnwick server."},
    {"   ", nullptr, "Type the address of your tarnwick server."},
    {"\u2028\u00a0", nullptr, "Type the address of your tarnwick server."},
    {"https://", nullptr, "That doesn't look like a web address."},
    {"myserver/go?to=http://x", nullptr, "That doesn't look like a web address."},
    {"http://exa mple.com", nullptr, "That doesn't look like a web address."},
    {"ftp://host", nullptr, "The address must start with http:// or https://"},
    {"file:///etc/passwd", nullptr, "The address must start with http:// or https://"},
    {"mailto://someone@example.com", nullptr, "The address must start with http:// or https://"},
};

TEST(NormalizeServerAddress, AcceptsAndRejectsWhatUsersType) {
  for (const Typed& c : kTyped) {
    SCOPED_TRACE(c.typed);
    auto result = tarnwick::normalize_server_address(c.typed);
    if (c.saved) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->href(), c.saved);
    } else {
      ASSERT_FALSE(result) << result->href();
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(ServerFile, IsOneCompactMemberWithoutFinalNewline) {
  auto address = url::parse("http://localhost:9876/");
  ASSERT_TRUE(address);
  EXPECT_EQ(tarnwick::server_file_contents(*address), R"({"server":"http://localhost:9876/"})");
}

TEST(SetServer, SavesMakesCurrentAndOpensTheTasksPage) {
  ShellApp app;
  app.start([&] {
    EXPECT_EQ(app.saved_server(), nullptr);

    auto answer = app.call(kLocal, "set_server", {{"url", "localhost:9876"}});
    ASSERT_TRUE(answer.ok) << answer.payload;
    EXPECT_EQ(answer.payload, nullptr);
    EXPECT_EQ(shell_test::read_file(app.server_file()), R"({"server":"http://localhost:9876/"})");
    EXPECT_EQ(app.saved_server(), "http://localhost:9876");
    ASSERT_EQ(app.window().navigations, std::vector<std::string>{"http://localhost:9876/tasks"});
    // The policy already knew the new server when the window went there.
    EXPECT_EQ(app.window().current_url().value(), "http://localhost:9876/tasks");
    EXPECT_TRUE(app.log->opened.empty());
  });
}

TEST(SetServer, ReplacesAnEarlierServerForThePolicyAtOnce) {
  ShellApp app;
  app.start(R"({"server":"http://127.0.0.1:1111/"})", [&] {
    ASSERT_TRUE(app.call(kLocal, "set_server", {{"url", "http://127.0.0.1:2222"}}).ok);
    EXPECT_TRUE(app.window().try_navigate("http://127.0.0.1:2222/other"));
    EXPECT_FALSE(app.window().try_navigate("http://127.0.0.1:1111/tasks"));
  });
}

TEST(SetServer, RejectionChangesNothing) {
  ShellApp app;
  app.start(R"({"server":"http://localhost:9876/"})", [&] {
    const std::string before = shell_test::read_file(app.server_file());

    auto answer = app.call(kLocal, "set_server", {{"url", "ftp://host"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "The address must start with http:// or https://");
    EXPECT_EQ(shell_test::read_file(app.server_file()), before);
    EXPECT_EQ(app.saved_server(), "http://localhost:9876");
    EXPECT_TRUE(app.window().navigations.empty());
  });
}

TEST(SetServer, PlainFileWhereTheSettingsFolderShouldBeGivesTheSystemText) {
  ShellApp app;
  shell_test::write_file(app.settings(), "not a folder");
  app.start([&] {
    auto answer = app.call(kLocal, "set_server", {{"url", "localhost:9876"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "Not a directory (os error 20)");
    EXPECT_EQ(app.saved_server(), nullptr);
    EXPECT_TRUE(app.window().navigations.empty());
  });
}

TEST(SetServer, NavigationFailureKeepsTheNewAddress) {
  ShellApp app;
  app.start([&] {
    app.window().fail_operations("the web view is gone");

    auto answer = app.call(kLocal, "set_server", {{"url", "localhost:9876"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "the web view is gone");
    EXPECT_EQ(app.saved_server(), "http://localhost:9876");
    EXPECT_EQ(shell_test::read_file(app.server_file()), R"({"server":"http://localhost:9876/"})");
  });
}

// A launch with a saved server confirms it through set_server; a file that already says
// exactly that is left alone (the same file, not a new one renamed over it), and one that
// says it in another form is written in the standard form.
TEST(SetServer, ConfirmingTheSavedServerRewritesTheFileOnlyWhenItsTextDiffers) {
  struct Case {
    const char* on_disk;
    bool rewritten;
  };
  const Case cases[] = {
      {R"({"server":"http://localhost:9876/"})", false},
      {R"({"server":"http://localhost:9876"})", true},
      {"{\"server\": \"http://localhost:9876/\"}\n", true},
      {R"({"server":"http://127.0.0.1:1111/"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    ShellApp app;
    app.start(c.on_disk, [&] {
      const ino_t inode_before = shell_test::inode_of(app.server_file());
      ASSERT_NE(inode_before, 0u);
      ASSERT_TRUE(app.call(kLocal, "set_server", {{"url", "http://localhost:9876"}}).ok);
      EXPECT_EQ(shell_test::read_file(app.server_file()), R"({"server":"http://localhost:9876/"})");
      EXPECT_EQ(shell_test::inode_of(app.server_file()) != inode_before, c.rewritten);
      EXPECT_EQ(app.window().navigations, std::vector<std::string>{"http://localhost:9876/tasks"});
    });
  }
}

TEST(GetServer, StripsEveryTrailingSlash) {
  ShellApp app;
  app.start(R"({"server":"http://localhost:9876/sub///"})",
            [&] { EXPECT_EQ(app.saved_server(), "http://localhost:9876/sub"); });
}

}  // namespace
