// The command line: answered before any toolkit starts, so these run without a display.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using tarnwick::parse_command_line;

// Fixes the version, so the tests can compare the version line as a whole.
tarnwick::CommandLine parse(std::vector<std::string_view> args) {
  return parse_command_line(args, "0.1.0");
}

TEST(CommandLine, NoArgumentsStartTheApp) {
  const auto cl = parse({});
  EXPECT_TRUE(cl.start_app);
  EXPECT_EQ(cl.out, "");
  EXPECT_EQ(cl.err, "");
}

TEST(CommandLine, VersionPrintsNameAndVersionOnOneLine) {
  for (std::string_view flag : {"--version", "-V"}) {
    const auto cl = parse({flag});
    EXPECT_FALSE(cl.start_app) << flag;
    EXPECT_EQ(cl.exit_status, 0) << flag;
    EXPECT_EQ(cl.out, "tarnwick 0.1.0\n") << flag;
    EXPECT_EQ(cl.err, "") << flag;
  }
}

TEST(CommandLine, HelpListsEveryOption) {
  for (std::string_view flag : {"--help", "-h"}) {
    const auto cl = parse({flag});
    EXPECT_FALSE(cl.start_app) << flag;
    EXPECT_EQ(cl.exit_status, 0) << flag;
    EXPECT_TRUE(cl.out.starts_with("Usage: tarnwick")) << cl.out;
    // Each entry is searched for as the help prints it, so a short form listed apart from its long
    // form fails too.
    for (std::string_view option : {"-h, --help", "-V, --version", "--background",
                                    "--server SERVER", "--my-day", "--add-server"})
      EXPECT_NE(cl.out.find(option), std::string::npos) << option;
    EXPECT_EQ(cl.err, "");
  }
}

TEST(CommandLine, MistakesGetOneLineOnStderrAndStatus2) {
  struct Case {
    std::vector<std::string_view> args;
    std::string err;
  };
  // "--versions" shows that an option is matched whole and not by how it begins. "--server=" with
  // nothing after the sign is the same mistake as "--server" at the end of the line, so neither
  // asks for a server with an empty name.
  const Case cases[] = {
      {{"--frobnicate"}, "tarnwick: unknown option '--frobnicate' (see tarnwick --help)\n"},
      {{"-x"}, "tarnwick: unknown option '-x' (see tarnwick --help)\n"},
      {{"--versions"}, "tarnwick: unknown option '--versions' (see tarnwick --help)\n"},
      {{"https://tasks.example.org"},
       "tarnwick: unexpected argument 'https://tasks.example.org' (see tarnwick --help)\n"},
      // A mistake before --version is still a mistake.
      {{"--bogus", "--version"}, "tarnwick: unknown option '--bogus' (see tarnwick --help)\n"},
      {{"--server"}, "tarnwick: --server needs a server's name or address (see tarnwick --help)\n"},
      {{"--server="},
       "tarnwick: --server needs a server's name or address (see tarnwick --help)\n"},
  };
  for (const Case& c : cases) {
    const auto cl = parse(c.args);
    EXPECT_FALSE(cl.start_app) << c.err;
    EXPECT_EQ(cl.exit_status, 2) << c.err;
    EXPECT_EQ(cl.err, c.err);
    EXPECT_EQ(cl.out, "");
  }
}

TEST(CommandLine, BackgroundStartsTheAppWithoutItsWindow) {
  EXPECT_FALSE(parse({}).background);
  // The second list repeats the option, which is accepted and changes nothing.
  for (const auto& args : {std::vector<std::string_view>{"--background"},
                           std::vector<std::string_view>{"--background", "--background"}}) {
    const auto cl = parse(args);
    EXPECT_TRUE(cl.start_app);
    EXPECT_TRUE(cl.background);
    EXPECT_EQ(cl.err, "");
  }
  // --help still answers, and a mistake is still one.
  EXPECT_TRUE(parse({"--background", "--help"}).out.starts_with("Usage: tarnwick"));
  EXPECT_EQ(parse({"--background", "-x"}).exit_status, 2);
}

TEST(CommandLine, TheFirstOfHelpAndVersionWins) {
  // Reading stops at the first of the two. That is why "--bogus" after "--help" goes unreported,
  // while "--bogus" before "--version" is an error in the test of mistakes above.
  EXPECT_EQ(parse({"--version", "--help"}).out, "tarnwick 0.1.0\n");
  EXPECT_TRUE(parse({"--help", "--bogus"}).out.starts_with("Usage: tarnwick"));
}

// What to show, here or in the running instance; the last of them wins, as a launcher's
// action appended to a command line would.
TEST(CommandLine, ServerMyDayAndAddServerAskForWhatToShow) {
  using tarnwick::LaunchRequest;
  using Kind = LaunchRequest::Kind;
  struct Case {
    std::vector<std::string_view> args;
    std::optional<LaunchRequest> request;
  };
  // Both spellings of --server give the same kind of request, and the colon of
  // "tasks.example.org:8443" stays in the text. Where --my-day follows "--server Home", the
  // expected text is empty: the later request replaces the earlier one whole, so "Home" must not
  // linger in it.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--server", "Home"}, LaunchRequest{Kind::kServer, "Home"}},
      {{"--server=tasks.example.org:8443"}, LaunchRequest{Kind::kServer, "tasks.example.org:8443"}},
      // A name that looks like an option is still the name given after --server.
      {{"--server", "--work"}, LaunchRequest{Kind::kServer, "--work"}},
      {{"--my-day"}, LaunchRequest{Kind::kMyDay, ""}},
      {{"--add-server"}, LaunchRequest{Kind::kAddServer, ""}},
      {{"--server", "Home", "--my-day"}, LaunchRequest{Kind::kMyDay, ""}},
      {{"--background", "--server", "Home"}, LaunchRequest{Kind::kServer, "Home"}},
  };
  for (const Case& c : cases) {
    const auto cl = parse(c.args);
    EXPECT_TRUE(cl.start_app) << cl.err;
    // front() on an empty vector is undefined, and the first row has no arguments, so the message
    // falls back to an empty text.
    EXPECT_EQ(cl.request, c.request) << (c.args.empty() ? "" : c.args.front());
  }
  // The request and the background flag are independent: asking for a server does not cancel the
  // start without a window.
  EXPECT_TRUE(parse({"--background", "--server", "Home"}).background);
}

// A request travels to the running instance as text, and comes back the same; text no launch
// sends is no request.
TEST(LaunchRequest, TravelsAsTextAndComesBackTheSame) {
  using tarnwick::LaunchRequest;
  using Kind = LaunchRequest::Kind;
  // "server:odd name" carries a colon and a space of its own and starts with the very text that is
  // refused below when it stands alone. Decoding has to give the name back whole instead of
  // cutting at the wrong colon.
  for (const LaunchRequest& request :
       {LaunchRequest{Kind::kServer, "Home"}, LaunchRequest{Kind::kServer, "server:odd name"},
        LaunchRequest{Kind::kMyDay, ""}, LaunchRequest{Kind::kAddServer, ""}})
    EXPECT_EQ(tarnwick::decode_launch_request(tarnwick::encode_launch_request(request)), request)
        << tarnwick::encode_launch_request(request);
  // "server:" is refused because no name follows it, and "my-day " because of its trailing space:
  // the text has to match exactly and is not trimmed.
  for (std::string_view text : {"", "server:", "reboot", "my-day "})
    EXPECT_EQ(tarnwick::decode_launch_request(text), std::nullopt) << text;
}

}  // namespace
