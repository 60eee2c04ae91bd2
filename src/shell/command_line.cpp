/*
 * Decides what a launch should do from its arguments alone and hands the decision back as a value:
 * nothing here prints or exits. The arguments are read left to right, and the first one that
 * settles the matter ends the reading with a finished answer; getting to the end without one
 * yields the result that starts the app.
 */
#include "shell/command_line.h"

#include <utility>

namespace tarnwick {
namespace {

constexpr std::string_view kHelp =
    "Usage: tarnwick [OPTION]\n"
    "A window of its own for your tarnwick to-do server.\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "      --background  start without showing the window (as at login): your server's\n"
    "                    page loads unseen, so that its reminders arrive; launching\n"
    "                    tarnwick again shows the window (again with --background:\n"
    "                    leaves it as it is)\n"
    "\n"
    "Without options it opens the main window on the Connect page.\n";

// Exit status of a command-line mistake, as getopt-based tools use.
constexpr int kUsageError = 2;

CommandLine answer(int status, std::string out, std::string err) {
  // background is left at its default, so for "--background --help" the flag already read is
  // dropped and only the help text with status 0 comes back.
  return {.start_app = false, .exit_status = status, .out = std::move(out), .err = std::move(err)};
}

CommandLine usage_error(const std::string& message) {
  return answer(kUsageError, "", "tarnwick: " + message + " (see tarnwick --help)\n");
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args, std::string_view version) {
  // The first of --help and --version wins, as long as nothing before it was wrong.
  CommandLine start;
  for (std::string_view arg : args) {
    if (arg == "--background") {
      start.background = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") return answer(0, std::string(kHelp), "");
    if (arg == "-V" || arg == "--version")
      return answer(0, "tarnwick " + std::string(version) + "\n", "");
    // Options are matched whole, so "--background=1" and "-hV" are unknown options, while a lone
    // "-" or an empty argument is reported as unexpected.
    if (arg.starts_with("-") && arg != "-")
      return usage_error("unknown option '" + std::string(arg) + "'");
    return usage_error("unexpected argument '" + std::string(arg) + "'");
  }
  return start;
}

}  // namespace tarnwick
