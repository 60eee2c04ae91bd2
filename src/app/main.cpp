// The composition root: this build's platform backend and push backend, handed to the shell
// with the build-time configuration. Linux: the GTK backend the build picked, and no push
// service.
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "app/build_context.h"
#include "framework/native_platform.h"
#include "push/backend.h"
#include "shell/command_line.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  fw::Context context = tarnwick::build_context();
  // Answered before the toolkit starts, so these work without a display.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto command_line = tarnwick::parse_command_line(args, context.info.version);
  std::fputs(command_line.out.c_str(), stdout);
  std::fputs(command_line.err.c_str(), stderr);
  if (!command_line.start_app) return command_line.exit_status;
  return tarnwick::run_app(
      fw::make_native_platform(), std::move(context), push::linux_backend(),
      {.background = command_line.background, .request = command_line.request});
}
