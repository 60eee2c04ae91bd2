/*
 * Reads the arguments once from left to right and returns a CommandLine value, without printing or
 * exiting itself. Options that shape a launch are gathered in one value and the loop goes on,
 * while help, version and the first mistake return at once through answer(), which drops what was
 * gathered. The value still says to start the app only when the loop runs out of arguments.
 */
#include "shell/command_line.h"

#include <utility>

namespace tarnwick {
namespace {

constexpr std::string_view kHelp =
    "Usage: tarnwick [OPTION]\n"
    "A window of its own for your tarnwick to-do server.\n"
    "\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "      --background     start without showing the window (as at login): your servers'\n"
    "                       pages load unseen, so that their reminders arrive; launching\n"
    "                       tarnwick again shows the window (again with --background:\n"
    "                       leaves it as it is)\n"
    "      --server SERVER  show the server SERVER, by its name or its address (in the\n"
    "                       running tarnwick, if one runs); an address not in your list\n"
    "                       opens the Connect page filled in with it, and nothing is\n"
    "                       added until you connect\n"
    "      --my-day         show My Day of the server shown\n"
    "      --add-server     open the Connect page for a server to add beside yours\n"
    "\n"
    "Without options it opens the window on your servers, or on the Connect page when\n"
    "there are none yet.\n";

// Exit status of a command-line mistake, as getopt-based tools use.
constexpr int kUsageError = 2;

// Starts from a fresh CommandLine, so background and request keep their defaults when the run ends
// here.
CommandLine answer(int status, std::string out, std::string err) {
  CommandLine line;
  line.start_app = false;
  line.exit_status = status;
  line.out = std::move(out);
  line.err = std::move(err);
  return line;
}

CommandLine usage_error(const std::string& message) {
  return answer(kUsageError, "", "tarnwick: " + message + " (see tarnwick --help)\n");
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args, std::string_view version) {
  // The first of --help and --version wins, as long as nothing before it was wrong.
  CommandLine start;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--background") {
      start.background = true;
      continue;
    }
    if (arg == "--server" || arg.starts_with("--server=")) {
      std::string_view server;
      if (arg == "--server") {
        // Checked before the increment below, which would otherwise read past the end. Moving i on
        // also keeps the value from being read again as an argument of its own.
        if (i + 1 == args.size()) return usage_error("--server needs a server's name or address");
        server = args[++i];
      } else {
        server = arg.substr(std::string_view("--server=").size());
      }
      // Catches `--server=` as well as `--server ""`, so no request made here carries an empty
      // server.
      if (server.empty()) return usage_error("--server needs a server's name or address");
      // There is room for one request: a later --server, --my-day or --add-server replaces it, so
      // `--server home --my-day` asks for My Day.
      start.request =
          LaunchRequest{.kind = LaunchRequest::Kind::kServer, .server = std::string(server)};
      continue;
    }
    if (arg == "--my-day") {
      start.request = LaunchRequest{.kind = LaunchRequest::Kind::kMyDay, .server = {}};
      continue;
    }
    if (arg == "--add-server") {
      start.request = LaunchRequest{.kind = LaunchRequest::Kind::kAddServer, .server = {}};
      continue;
    }
    if (arg == "-h" || arg == "--help") return answer(0, std::string(kHelp), "");
    if (arg == "-V" || arg == "--version")
      return answer(0, "tarnwick " + std::string(version) + "\n", "");
    // A lone "-" is reported as an argument, not an option; both end with kUsageError.
    if (arg.starts_with("-") && arg != "-")
      return usage_error("unknown option '" + std::string(arg) + "'");
    return usage_error("unexpected argument '" + std::string(arg) + "'");
  }
  return start;
}

}  // namespace tarnwick
