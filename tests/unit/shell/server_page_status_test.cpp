// Which pages of a server's view mark the server as needing attention, and which clear it.
#include "shell/server_page_status.h"

#include <gtest/gtest.h>

namespace {

using tarnwick::Attention;

TEST(ServerPageStatus, PagesThatWaitMarkTheServerAndItsOwnPagesClearIt) {
  const url::Url server = *url::parse("https://tasks.example.org/");
  struct Case {
    const char* at;
    Attention expected;
  };
  const Case cases[] = {
      // The Connect page as the window opens it when the server did not answer, or on a
      // certificate nobody trusts.
      {"tarnwick://localhost/index.html?unreachable=1", Attention::kNeeded},
      {"tarnwick://localhost/index.html?certificate=1", Attention::kNeeded},
      // The Connect page the person opened, to change or add a server: as it was.
      {"tarnwick://localhost/index.html", Attention::kUnchanged},
      {"tarnwick://localhost/index.html?change=1", Attention::kUnchanged},
      {"tarnwick://localhost/index.html?address=unreachable", Attention::kUnchanged},
      {"about:blank", Attention::kUnchanged},
      // A sign-in away from the server: a gateway's or identity provider's page.
      {"https://auth.example.org/login?client_id=x", Attention::kNeeded},
      {"https://challenges.cloudflare.com/cdn-cgi/access/login", Attention::kNeeded},
      // Same host, another port or scheme: another origin.
      {"https://tasks.example.org:8443/tasks", Attention::kNeeded},
      {"http://tasks.example.org/tasks", Attention::kNeeded},
      // The server's own pages.
      {"https://tasks.example.org/tasks", Attention::kCleared},
      {"https://tasks.example.org/tasks/myday?x=1", Attention::kCleared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    auto at = url::parse(c.at);
    ASSERT_TRUE(at);
    EXPECT_EQ(tarnwick::attention_at(*at, server), c.expected);
  }
  // A page being added has no server yet: only the Connect page's own states count.
  EXPECT_EQ(tarnwick::attention_at(*url::parse("https://auth.example.org/"), std::nullopt),
            Attention::kUnchanged);
  EXPECT_EQ(tarnwick::attention_at(*url::parse("tarnwick://localhost/index.html?unreachable=1"),
                                   std::nullopt),
            Attention::kNeeded);
}

}  // namespace
