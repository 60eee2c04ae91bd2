// What the program does with its command line, decided before any toolkit starts, so that
// --help, --version and mistakes are answered on a machine without a display.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/launch_request.h"

namespace tarnwick {

struct CommandLine {
  // False when the answer below is all there is to do.
  bool start_app = true;
  int exit_status = 0;
  std::string out;  // for stdout
  std::string err;  // for stderr
  // --background: start without showing the window (as at login).
  bool background = false;
  // --server, --my-day, --add-server: what to show, here or in the running instance.
  std::optional<LaunchRequest> request;
};

// `args` are the arguments after the program's name; `version` is the app's version.
CommandLine parse_command_line(std::span<const std::string_view> args, std::string_view version);

}  // namespace tarnwick
