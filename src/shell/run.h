#pragma once

#include <memory>

#include "framework/app.h"

namespace tarnwick {

// The build-time configuration: identity, embedded Connect page, permission table, icon.
fw::Context build_context();

// Assembles the application in its fixed order on `platform` and runs it; returns the exit
// status, after printing "error while running tarnwick: …" when it cannot be built or run.
int run_app(std::unique_ptr<fw::Platform> platform, fw::Context context);

// The whole program: run_app on this platform's backend, then end the process.
[[noreturn]] void run();

}  // namespace tarnwick
