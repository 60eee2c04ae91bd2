#include <cstdio>
#include <string_view>
#include <vector>

#include "shell/command_line.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  // Answered before the toolkit starts, so these work without a display.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto command_line =
      tarnwick::parse_command_line(args, tarnwick::build_context().info.version);
  std::fputs(command_line.out.c_str(), stdout);
  std::fputs(command_line.err.c_str(), stderr);
  if (!command_line.start_app) return command_line.exit_status;
  tarnwick::run();
}
