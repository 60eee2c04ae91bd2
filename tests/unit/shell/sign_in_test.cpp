// Sign-in detours: which addresses of other sites the window may show, and for how long.
#include "shell/sign_in.h"

#include <gtest/gtest.h>

#include "shell/navigation_policy.h"

namespace {

using fw::NavigationFacts;
using fw::NavigationVerdict;
using tarnwick::SignInDetour;
constexpr auto kAllow = NavigationVerdict::kAllow;
constexpr auto kRefuse = NavigationVerdict::kRefuse;
constexpr auto kOutside = NavigationVerdict::kRefuseAndHandOff;
constexpr auto kPopup = NavigationVerdict::kOpenPopup;

url::Url parsed(const std::string& text) {
  auto address = url::parse(text);
  EXPECT_TRUE(address) << text;
  return address ? *address : *url::parse("about:blank");
}

const std::string kServer = "https://tasks.example.org/";
const std::string kAuthorize =
    "https://auth.example.com/authorize?response_type=code&client_id=tarnwick"
    "&redirect_uri=https%3A%2F%2Ftasks.example.org%2Fauth%2Fcallback&state=x";

tarnwick::OptionalUrl server() { return parsed(kServer); }

NavigationFacts click() { return {.main_frame = true, .user_gesture = true}; }
NavigationFacts script() { return {.main_frame = true}; }
NavigationFacts redirect_from(const std::string& from) {
  return {.main_frame = true, .redirect = true, .redirected_from = parsed(from)};
}
NavigationFacts form() { return {.main_frame = true, .form_submission = true}; }
NavigationFacts new_window() {
  return {.main_frame = true, .user_gesture = true, .new_window = true};
}

TEST(SignInRequest, IsAnAuthorizationThatComesBackToTheServer) {
  const url::Url home = parsed(kServer);
  struct Case {
    std::string address;
    bool sign_in;
  };
  const Case cases[] = {
      {kAuthorize, true},
      // Form encoding: '+' and escapes in names and values.
      {"https://id.example.net/o/"
       "auth?response%5Ftype=code+id_token&client_id=a&redirect_uri=https://tasks.example.org/cb",
       true},
      // The way back must be the server's origin: scheme, host and port.
      {"https://auth.example.com/a?response_type=code&client_id=a&redirect_uri=http://"
       "tasks.example.org/cb",
       false},
      {"https://auth.example.com/a?response_type=code&client_id=a&redirect_uri=https://"
       "tasks.example.org:8443/cb",
       false},
      {"https://auth.example.com/a?response_type=code&client_id=a&redirect_uri=https://"
       "tasks.example.org.evil.net/cb",
       false},
      {"https://auth.example.com/a?response_type=code&client_id=a&redirect_uri=https://evil.net/"
       "?https://tasks.example.org/",
       false},
      // A relative or missing way back, or a missing part of the request.
      {"https://auth.example.com/a?response_type=code&client_id=a&redirect_uri=/cb", false},
      {"https://auth.example.com/a?response_type=code&client_id=a", false},
      {"https://auth.example.com/a?client_id=a&redirect_uri=https://tasks.example.org/cb", false},
      {"https://auth.example.com/a?response_type=code&redirect_uri=https://tasks.example.org/cb",
       false},
      // The names in the path or fragment do not count.
      {"https://auth.example.com/response_type=code/client_id=a#redirect_uri=https://"
       "tasks.example.org/",
       false},
      // SAML: the relay state leads back.
      {"https://idp.example.com/"
       "sso?SAMLRequest=fZJNT8Mw&RelayState=https%3A%2F%2Ftasks.example.org%2Ftasks",
       true},
      {"https://idp.example.com/sso?SAMLRequest=fZJNT8Mw&RelayState=https%3A%2F%2Fevil.net%2F",
       false},
      {"https://idp.example.com/sso?SAMLRequest=fZJNT8Mw", false},
      // Only web addresses sign in.
      {"mailto:a@example.com?response_type=code&client_id=a&redirect_uri=https://tasks.example.org/"
       "cb",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(tarnwick::is_sign_in_request(parsed(c.address), home), c.sign_in);
  }
}

TEST(SignInDetour, StartsOnlyWhenTheServerSendsThePersonAway) {
  struct Case {
    const char* name;
    std::string to;
    NavigationFacts facts;
    std::optional<NavigationVerdict> verdict;  // nullopt: the ordinary policy decides
  };
  const Case cases[] = {
      {"gateway redirect", "https://login.example.net/form", redirect_from(kServer + "tasks"),
       kAllow},
      {"authorization link", kAuthorize, click(), kAllow},
      {"authorization by script", kAuthorize, script(), kAllow},
      {"plain other site", "https://login.example.net/form", click(), std::nullopt},
      {"redirect of another site's load", "https://login.example.net/form",
       redirect_from("https://elsewhere.net/"), std::nullopt},
      {"redirect with nowhere it came from",
       "https://login.example.net/form",
       {.main_frame = true, .redirect = true},
       std::nullopt},
      {"redirect in a frame",
       "https://login.example.net/form",
       {.main_frame = false, .redirect = true, .redirected_from = parsed(kServer)},
       std::nullopt},
      {"authorization in a frame", kAuthorize, {.main_frame = false}, std::nullopt},
      {"the server itself", kServer + "tasks", redirect_from(kServer), std::nullopt},
      {"redirect to another scheme", "ftp://login.example.net/", redirect_from(kServer),
       std::nullopt},
      {"sign-in pop-up", kAuthorize, new_window(), kPopup},
      {"other new window", "https://elsewhere.net/", new_window(), kOutside},
      {"server's own new window", kServer + "tasks", new_window(), kOutside},
      {"blank new window", "about:blank", new_window(), kRefuse},
      {"embedded page new window", "tarnwick://localhost/index.html", new_window(), kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInDetour detour;
    EXPECT_EQ(detour.judge(parsed(c.to), c.facts, server()), c.verdict);
    const bool started = c.verdict == kAllow;
    EXPECT_EQ(detour.active(), started);
    EXPECT_EQ(detour.bar_host(), started ? parsed(c.to).hostname() : "");
  }
  // With no server saved nothing starts one.
  SignInDetour detour;
  EXPECT_EQ(detour.judge(parsed(kAuthorize), click(), std::nullopt), std::nullopt);
  EXPECT_EQ(
      detour.judge(parsed("https://login.example.net/"), redirect_from(kServer), std::nullopt),
      std::nullopt);
  EXPECT_EQ(detour.judge(parsed(kAuthorize), new_window(), std::nullopt), kOutside);
}

TEST(SignInDetour, LetsTheProvidersOwnPagesThroughUntilTheServerIsBack) {
  SignInDetour detour;
  ASSERT_EQ(detour.judge(parsed(kAuthorize), click(), server()), kAllow);
  detour.committed(parsed(kAuthorize), server());
  EXPECT_EQ(detour.bar_host(), "auth.example.com");
  struct Case {
    const char* name;
    std::string to;
    NavigationFacts facts;
    std::optional<NavigationVerdict> verdict;
  };
  const Case cases[] = {
      {"the provider's next page", "https://auth.example.com/login?step=2", click(), kAllow},
      {"the provider's form post", "https://auth.example.com/login", form(), kAllow},
      {"a federated provider's redirect", "https://corp-idp.example.org/saml",
       redirect_from(kAuthorize), kAllow},
      {"a form posted to the next provider", "https://acs.example.io/post", form(), kAllow},
      {"a federated authorization",
       "https://social.example/oauth?response_type=code&client_id=auth&"
       "redirect_uri=https://auth.example.com/federated/cb",
       script(), kAllow},
      {"a help page the person clicks", "https://help.example.com/privacy", click(), kOutside},
      {"a page a script opens", "https://ads.example.com/", script(), kOutside},
      {"a frame of another site", "https://ads.example.com/frame", {.main_frame = false}, kOutside},
      {"the Connect page", "tarnwick://localhost/index.html", click(), kRefuse},
      {"the Connect page by redirect", "tarnwick://localhost/index.html?change=1",
       redirect_from(kAuthorize), kRefuse},
      {"a mail link", "mailto:help@example.com", click(), std::nullopt},
      {"the server", kServer + "auth/callback?code=1",
       redirect_from("https://auth.example.com/login"), kAllow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detour.judge(parsed(c.to), c.facts, server()), c.verdict);
    EXPECT_TRUE(detour.active());
  }
  // A federated provider's page is named in the bar once it is shown.
  detour.committed(parsed("https://corp-idp.example.org/saml"), server());
  EXPECT_EQ(detour.bar_host(), "corp-idp.example.org");
  // Documents without an address of their own leave the detour as it is.
  detour.committed(parsed("about:blank"), server());
  EXPECT_TRUE(detour.active());
  // Back on the server: over, and the provider is another site again.
  detour.committed(parsed(kServer + "auth/callback?code=1"), server());
  EXPECT_FALSE(detour.active());
  EXPECT_EQ(detour.bar_host(), "");
  EXPECT_EQ(detour.judge(parsed("https://auth.example.com/login?step=2"), click(), server()),
            std::nullopt);
}

TEST(SignInDetour, CancelLetsNothingMoreOfTheDetourIn) {
  SignInDetour detour;
  ASSERT_EQ(detour.judge(parsed("https://login.example.net/"), redirect_from(kServer + "tasks"),
                         server()),
            kAllow);
  detour.cancel();
  EXPECT_FALSE(detour.active());
  EXPECT_EQ(detour.judge(parsed("https://login.example.net/again"),
                         redirect_from("https://login.example.net/"), server()),
            kRefuse);
  EXPECT_EQ(detour.judge(parsed(kServer + "tasks"), click(), server()), std::nullopt);
  // The bar stays until the window shows the server again.
  EXPECT_EQ(detour.bar_host(), "login.example.net");
  detour.committed(parsed(kServer + "tasks"), server());
  EXPECT_EQ(detour.bar_host(), "");
  // Then other sites are ordinary again.
  EXPECT_EQ(detour.judge(parsed("https://login.example.net/again"), click(), server()),
            std::nullopt);
}

TEST(SignInDetour, TheWindowsPredicateFallsBackToTheOrdinaryPolicy) {
  auto cell = std::make_shared<tarnwick::Locked<tarnwick::OptionalUrl>>();
  cell->set(server());
  SignInDetour detour;
  EXPECT_EQ(tarnwick::allow_navigation(cell, detour, parsed("https://elsewhere.net/"), click()),
            kOutside);
  EXPECT_EQ(tarnwick::allow_navigation(cell, detour, parsed(kServer + "x"), click()), kAllow);
  EXPECT_EQ(
      tarnwick::allow_navigation(cell, detour, parsed("tarnwick://localhost/index.html"), click()),
      kAllow);
  EXPECT_EQ(tarnwick::allow_navigation(cell, detour, parsed(kAuthorize), click()), kAllow);
  EXPECT_EQ(
      tarnwick::allow_navigation(cell, detour, parsed("tarnwick://localhost/index.html"), click()),
      kRefuse);
  EXPECT_EQ(tarnwick::allow_navigation(cell, detour, parsed("about:blank"), script()), kAllow);
}

}  // namespace
