// Kept apart from run_app so that tests, which bring their own platform, need no backend.
#include <cstdlib>

#include "shell/run.h"

namespace tarnwick {

void run() { std::exit(run_app(fw::make_default_platform(), build_context())); }

}  // namespace tarnwick
